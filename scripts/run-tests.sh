#!/usr/bin/env bash
# Installs what is missing, configures, builds (warnings as errors) and runs the tests.
#   ZANTH_BUILD_DIR   build folder (default: build)
#   ZANTH_CMAKE_ARGS  extra arguments for cmake, e.g. -DZANTH_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/sftp-test-user.sh

build_dir=${ZANTH_BUILD_DIR:-build}
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTH_WERROR=ON ${ZANTH_CMAKE_ARGS:-}
cmake --build "$build_dir" -j "$(nproc)"
ctest --test-dir "$build_dir" -j "$(nproc)" --output-on-failure
