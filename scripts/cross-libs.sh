#!/usr/bin/env bash
# Cross-builds for 64-bit Windows (mingw-w64) the libraries Debian ships for Linux only, from
# Debian's own source packages (their patch series applied), as static libraries, into a
# cache outside the work tree keyed by their versions: built once, reused afterwards.
#   bash scripts/cross-libs.sh        prints the folder that holds them (include/, lib/)
#   ZANTH_CROSS_CACHE  the cache (default: ~/.cache/zanth-cross)
# Of the source versions apt knows, the newest that can be fetched is built (a mirror may
# list a version before it holds its files).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages-lib.sh
. scripts/libssh2-lib.sh

cache=${ZANTH_CROSS_CACHE:-$HOME/.cache/zanth-cross}
target=x86_64-w64-mingw32
jobs=$(nproc)

# Source packages need deb-src lines: made from the binary ones when there are none.
enable_source_packages() {
  grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ && return 0
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/zanth-deb-src.sources >/dev/null
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/zanth-deb-src.list >/dev/null
  fi
  "${sudo_cmd[@]}" apt-get update -qq
}

# source_versions PACKAGE: the versions apt can fetch, newest first.
source_versions() {
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -u | sort -rV
}

# fetch_source PACKAGE VERSION DIR: the unpacked source tree, patches applied, in DIR/src.
fetch_source() {
  rm -rf "$3" && mkdir -p "$3"
  (cd "$3" && apt-get source -qq "$1=$2" >/dev/null 2>&1) || return 1
  mv "$(find "$3" -mindepth 1 -maxdepth 1 -type d | head -1)" "$3/src"
}

# built PACKAGE BUILDER: the prefix of the newest fetchable version of PACKAGE, built by the
# function BUILDER (given the source tree and the prefix) unless the cache holds it already.
built() {
  local package=$1 builder=$2 version prefix work
  for version in $(source_versions "$package"); do
    prefix=$cache/$target/$package-$version${3:+-$3}
    if [ -f "$prefix/.complete" ]; then echo "$prefix"; return 0; fi
    work=$cache/work/$package-$version${3:+-$3}
    if fetch_source "$package" "$version" "$work"; then
      echo "cross-building $package $version" >&2
      rm -rf "$prefix"
      "$builder" "$work/src" "$prefix" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; return 1; }
      touch "$prefix/.complete"
      rm -rf "$work"
      echo "$prefix"
      return 0
    fi
    rm -rf "$work"
    echo "$package $version could not be fetched; trying an older version" >&2
  done
  echo "no version of $package could be fetched" >&2
  return 1
}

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
enable_source_packages
openssl_key=$(printf '%s\n' "${openssl_options[@]}" "${openssl_dirs[@]}" | sha256sum | cut -c1-12)
openssl=$(built openssl build_openssl "options-$openssl_key")
# libssh2 (scripts/libssh2-lib.sh) is built against that OpenSSL: its version is part of the key.
libssh2=$(libssh2_built "$target" "openssl-${openssl##*/openssl-}" \
  --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake" -DOPENSSL_INCLUDE_DIR="$openssl/include" \
  -DOPENSSL_CRYPTO_LIBRARY="$openssl/lib/libcrypto.a" -DOPENSSL_SSL_LIBRARY="$openssl/lib/libssl.a" \
  -DLIB_EAY="$openssl/lib/libcrypto.a" -DSSL_EAY="$openssl/lib/libssl.a")

# One folder for the build to look in.
prefix=$cache/$target/set-${openssl##*/}-${libssh2##*/}
if [ ! -f "$prefix/.complete" ]; then
  rm -rf "$prefix" && mkdir -p "$prefix"
  cp -a "$openssl/include" "$openssl/lib" "$prefix/"
  cp -a "$libssh2/include/." "$prefix/include/"
  cp -a "$libssh2/lib/." "$prefix/lib/"
  touch "$prefix/.complete"
fi
echo "$prefix"
