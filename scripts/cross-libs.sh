#!/usr/bin/env bash
# Cross-builds for 64-bit Windows (mingw-w64) the libraries Debian ships for Linux only, from
# Debian's own source packages (their patch series applied), as static libraries, into a
# cache outside the work tree keyed by their versions: built once, reused afterwards.
#   bash scripts/cross-libs.sh        prints the folder that holds them (include/, lib/)
#   ZANTH_CROSS_CACHE  the cache (default: ~/.cache/zanth-cross)
# OpenSSL is the version of the suites the machine installs from (scripts/source-packages-lib.sh
# fetches its source without changing the machine's apt configuration); libssh2 is the next
# release's (scripts/libssh2-lib.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages-lib.sh
. scripts/libssh2-lib.sh

target=x86_64-w64-mingw32
jobs=$(nproc)

# OpenSSL keeps three folders in the library: its configuration's, its engines' and its
# modules'. Left to their defaults they would name this cache, a path that Windows reads at the
# root of the current drive, where any user may create it. They name folders only an
# administrator can make instead, and the configuration is never loaded on its own.
openssl_dirs=(
  "OPENSSLDIR=C:/Program Files/Common Files/SSL"
  "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3"
  "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules"
)
openssl_options=(no-shared no-tests no-autoload-config)
build_openssl() {
  (cd "$1" && ./Configure mingw64 --cross-compile-prefix=$target- --prefix="$2" --libdir=lib \
      "${openssl_options[@]}" &&
    make -j"$jobs" "${openssl_dirs[@]}" build_libs && make "${openssl_dirs[@]}" install_dev)
}

install_missing dpkg-dev make perl patch cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
source_patches=()
openssl_key=$(printf '%s\n' "${openssl_options[@]}" "${openssl_dirs[@]}" | sha256sum | cut -c1-12)
openssl=$(built_from_source system openssl "$target" "options-$openssl_key" build_openssl)
# libssh2 (scripts/libssh2-lib.sh) is built against that OpenSSL: its version is part of the key.
libssh2=$(libssh2_built "$target" "openssl-${openssl##*/openssl-}" \
  --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake" -DOPENSSL_INCLUDE_DIR="$openssl/include" \
  -DOPENSSL_CRYPTO_LIBRARY="$openssl/lib/libcrypto.a" -DOPENSSL_SSL_LIBRARY="$openssl/lib/libssl.a" \
  -DLIB_EAY="$openssl/lib/libcrypto.a" -DSSL_EAY="$openssl/lib/libssl.a")

# One folder for the build to look in.
prefix=$source_cache/$target/set-${openssl##*/}-${libssh2##*/}
if [ ! -f "$prefix/.complete" ]; then
  rm -rf "$prefix" && mkdir -p "$prefix"
  cp -a "$openssl/include" "$openssl/lib" "$prefix/"
  cp -a "$libssh2/include/." "$prefix/include/"
  cp -a "$libssh2/lib/." "$prefix/lib/"
  touch "$prefix/.complete"
fi
echo "$prefix"
