#!/usr/bin/env bash
# Cross-builds the job for Windows with mingw-w64 into build-windows/: the job at
# build-windows/upload_job/Zanth_Production_Upload.exe (on our own FTP engine), and a zip that
# holds it with a short text for the program that starts it. With --test, also runs the
# platform-free unit tests and the job end to end under wine, then builds the job on the
# platform's Internet library (-DZANTH_WININET=ON) into build-windows-wininet/ and runs it end
# to end too. Installs what it needs when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages-lib.sh

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix googletest)
[ "${1:-}" = --test ] && packages+=(wine wine64 python3 python3-pyftpdlib microsocks)
install_missing "${packages[@]}"

# OpenSSL and libssh2, cross-built once from Debian's sources into a cache of their own.
cross_libs=$(bash scripts/cross-libs.sh)
# The windows presets of CMakePresets.json take the cache's folder from the environment.
export ZANTH_CROSS_LIBS=$cross_libs
build() {  # build PRESET
  cmake --preset "$1"
  cmake --build --preset "$1" -j "$(nproc)"
}
build windows
(cd build-windows && cpack -G ZIP >/dev/null)
echo "built build-windows/upload_job/Zanth_Production_Upload.exe and $(ls build-windows/*.zip)"

if [ "${1:-}" = --test ]; then
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$PWD/build-windows/wineprefix
  wineboot -i >/dev/null 2>&1 || true
  # One wine server for every run: a second's start-up each otherwise.
  wineserver -p || true  # already running is fine
  trap 'wineserver -k || true' EXIT
  ctest --preset windows
  bash scripts/windows-end-to-end.sh
  echo "the job on the platform's Internet library"
  build windows-wininet
  ZANTH_WINDOWS_BUILD=build-windows-wininet ZANTH_WINDOWS_ENGINE=wininet bash scripts/windows-end-to-end.sh
fi
