#!/usr/bin/env bash
# Makes the Debian package of the job and checks it with lintian; prints the .deb's path.
#   ZANTH_BUILD_DIR  build folder to package (default build-deb: a Release build of the job
#                    alone, made when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages-lib.sh

install_missing g++ cmake ninja-build pkg-config libpoco-dev libssl-dev patch \
  dpkg-dev file help2man lintian >&2
build_dir=${ZANTH_BUILD_DIR:-build-deb}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTH_BUILD_TESTS=OFF -DZANTH_WERROR=ON >&2
fi
cmake --build "$build_dir" --target Zanth_Production_Upload zanth_tls debian_files >&2
rm -f "$build_dir"/zanth-production-upload_*.deb
(cd "$build_dir" && cpack -G DEB >&2)
deb=$(ls "$build_dir"/zanth-production-upload_*.deb)
# Errors fail the build; warnings and notes are shown.
lintian --fail-on error --info "$deb" >&2
echo "$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
