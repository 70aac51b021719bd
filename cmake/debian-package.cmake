# The Debian package (scripts/build-deb.sh): the job under /opt/zanth/ (its parameter files
# sit beside it, as on Windows) with its TLS module, a link in /usr/bin, a man page made from
# its usage text, README and the copyright file. Its own install component, so that
# `cmake --install` keeps its bin/ and lib/ layout.
set(ZANTH_DEB_NAME zanth-production-upload)
set(ZANTH_DEB_FILES ${PROJECT_BINARY_DIR}/debian-files)
set(ZANTH_DEB_DOC usr/share/doc/${ZANTH_DEB_NAME})
file(MAKE_DIRECTORY ${ZANTH_DEB_FILES})
file(CREATE_LINK /opt/zanth/Zanth_Production_Upload ${ZANTH_DEB_FILES}/Zanth_Production_Upload SYMBOLIC)
set(VERSION ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${ZANTH_DEB_FILES}/changelog.Debian @ONLY)

add_custom_command(
  OUTPUT ${ZANTH_DEB_FILES}/Zanth_Production_Upload.1.gz ${ZANTH_DEB_FILES}/changelog.Debian.gz
  COMMAND help2man --no-info --no-discard-stderr --name "one unattended FTP, FTPS or SFTP upload, and reports of its logs"
          --output ${ZANTH_DEB_FILES}/Zanth_Production_Upload.1 $<TARGET_FILE:Zanth_Production_Upload>
  COMMAND gzip -9nf ${ZANTH_DEB_FILES}/Zanth_Production_Upload.1
  COMMAND gzip -9nc ${ZANTH_DEB_FILES}/changelog.Debian > ${ZANTH_DEB_FILES}/changelog.Debian.gz
  DEPENDS Zanth_Production_Upload ${ZANTH_DEB_FILES}/changelog.Debian
  COMMENT "The man page from the usage text (help2man)")
add_custom_target(debian_files DEPENDS ${ZANTH_DEB_FILES}/Zanth_Production_Upload.1.gz zanth_tls)

install(TARGETS Zanth_Production_Upload RUNTIME DESTINATION opt/zanth COMPONENT deb)
install(TARGETS zanth_tls LIBRARY DESTINATION opt/zanth COMPONENT deb)
# The folder of the delivery journals, the package's own: removed with it while empty, kept
# (and said so) while a journal of a job that died waits there for the next job.
install(DIRECTORY DESTINATION opt/zanth/Zanth_Upload_Journal COMPONENT deb
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
install(FILES ${ZANTH_DEB_FILES}/Zanth_Production_Upload DESTINATION usr/bin COMPONENT deb)
install(FILES ${ZANTH_DEB_FILES}/Zanth_Production_Upload.1.gz DESTINATION usr/share/man/man1 COMPONENT deb)
install(FILES README.md ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${ZANTH_DEB_FILES}/changelog.Debian.gz
        DESTINATION ${ZANTH_DEB_DOC} COMPONENT deb)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/${ZANTH_DEB_NAME}.lintian-overrides
        DESTINATION usr/share/lintian/overrides RENAME ${ZANTH_DEB_NAME} COMPONENT deb)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZANTH_DEB_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_COMPONENTS_ALL deb)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zanth developers <upload-job@zanth.example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unattended one-shot upload job (FTP, FTPS, SFTP)")
# Below the summary, lines of at most 80 characters (CPack indents them).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zanth_Production_Upload sends one file to an FTP, FTPS or SFTP server, as
the parameter file its starter leaves beside it says, traces every step to a
dated log file and ends within twenty minutes whatever the server does. It also
reports the log files it wrote, as a table, CSV or a page of their own.")
set(CPACK_STRIP_FILES ON)
include(CPack)
