# libssh2 on Linux: the same version as on Windows, built static from Debian's source package
# with our patches by scripts/libssh2.sh (run at every configure unless -DZANTH_LIBSSH2=<folder>
# names one; built once into its cache), against the system's OpenSSL. The imported target:
# zanth::libssh2.
set(ZANTH_LIBSSH2 "" CACHE PATH "A libssh2 folder as scripts/libssh2.sh prints (empty: run it)")
set(libssh2_folder "${ZANTH_LIBSSH2}")
if(NOT libssh2_folder)
  execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/libssh2.sh"
                  OUTPUT_VARIABLE libssh2_folder OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE libssh2_result)
  if(NOT libssh2_result EQUAL 0)
    message(FATAL_ERROR "scripts/libssh2.sh failed (${libssh2_result})")
  endif()
  file(GLOB libssh2_patches "${PROJECT_SOURCE_DIR}/scripts/cross-patches/libssh2/*.patch")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${libssh2_patches})
endif()
if(NOT EXISTS "${libssh2_folder}/include/libssh2.h" OR NOT EXISTS "${libssh2_folder}/lib/libssh2.a")
  message(FATAL_ERROR "No libssh2 in '${libssh2_folder}': run scripts/libssh2.sh and pass the folder it prints")
endif()
message(STATUS "libssh2: ${libssh2_folder}")

find_package(OpenSSL 3 REQUIRED)
add_library(zanth::libssh2 STATIC IMPORTED)
set_target_properties(zanth::libssh2 PROPERTIES
  IMPORTED_LOCATION "${libssh2_folder}/lib/libssh2.a"
  INTERFACE_INCLUDE_DIRECTORIES "${libssh2_folder}/include"
  INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
