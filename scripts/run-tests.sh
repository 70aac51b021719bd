#!/usr/bin/env bash
# Installs what is missing, configures, builds (warnings as errors) and runs the tests with a
# preset of CMakePresets.json: release (the default, in build/), debug or sanitize.
#   bash scripts/run-tests.sh [preset]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}

bash scripts/install-deps.sh
bash scripts/sftp-test-user.sh

cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
