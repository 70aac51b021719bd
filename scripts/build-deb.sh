#!/usr/bin/env bash
# Makes the Debian package of the job and checks it with lintian; prints the .deb's path.
#   bash scripts/build-deb.sh [build folder]
# The build folder to package defaults to build-deb/, the deb preset's (a Release build of
# the job alone), configured when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages-lib.sh

install_missing g++ cmake ninja-build pkg-config libssl-dev patch \
  dpkg-dev file help2man lintian >&2
build_dir=${1:-build-deb}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake --preset deb -B "$build_dir" >&2
fi
cmake --build "$build_dir" --target Zanth_Production_Upload zanth_tls debian_files >&2
rm -f "$build_dir"/zanth-production-upload_*.deb
(cd "$build_dir" && cpack -G DEB >&2)
deb=$(ls "$build_dir"/zanth-production-upload_*.deb)
# Errors fail the build; warnings and notes are shown.
lintian --fail-on error --info "$deb" >&2
echo "$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
