# The libraries Debian ships for Linux only, cross-built for Windows from Debian's source
# packages by scripts/cross-libs.sh (static), as imported targets: cross::crypto, cross::ssl,
# cross::libssh2.
set(ZANTH_CROSS_LIBS "" CACHE PATH "The folder scripts/cross-libs.sh prints")
if(NOT EXISTS "${ZANTH_CROSS_LIBS}/include/libssh2.h" OR NOT EXISTS "${ZANTH_CROSS_LIBS}/lib/libcrypto.a")
  message(FATAL_ERROR "No cross-built libraries in '${ZANTH_CROSS_LIBS}': run scripts/cross-libs.sh and pass "
                      "-DZANTH_CROSS_LIBS=<the folder it prints> (scripts/build-windows.sh does both)")
endif()

add_library(cross::crypto STATIC IMPORTED)
set_target_properties(cross::crypto PROPERTIES
  IMPORTED_LOCATION "${ZANTH_CROSS_LIBS}/lib/libcrypto.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ZANTH_CROSS_LIBS}/include"
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt")
add_library(cross::ssl STATIC IMPORTED)
set_target_properties(cross::ssl PROPERTIES
  IMPORTED_LOCATION "${ZANTH_CROSS_LIBS}/lib/libssl.a"
  INTERFACE_LINK_LIBRARIES cross::crypto)
add_library(cross::libssh2 STATIC IMPORTED)
set_target_properties(cross::libssh2 PROPERTIES
  IMPORTED_LOCATION "${ZANTH_CROSS_LIBS}/lib/libssh2.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ZANTH_CROSS_LIBS}/include"
  INTERFACE_LINK_LIBRARIES cross::crypto)

# Their headers' assertions name the headers by where they stand: not by this cache's path.
add_compile_options("-ffile-prefix-map=${ZANTH_CROSS_LIBS}=cross")
