#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each one over its seed corpus for a while.
#   bash scripts/run-fuzzers.sh [seconds per target]     (default 20, or ZANTH_FUZZ_SECONDS)
# New inputs go to a scratch copy of the corpus, not into the repository. A crash stops the
# script and leaves its input in build-fuzz/crashes/; once mended, copy it into
# tests/fuzz/corpus/<target>/ so that it is run again every time.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages-lib.sh

seconds=${1:-${ZANTH_FUZZ_SECONDS:-20}}
bash scripts/install-deps.sh
install_missing clang
# libFuzzer and the sanitizers' runtime come with the compiler's own version.
clang_major=$(clang -dumpversion | cut -d. -f1)
install_missing "libclang-rt-$clang_major-dev"

# The fuzz preset builds every target tests/fuzz/CMakeLists.txt names, and lists them.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mapfile -t targets < build-fuzz/tests/fuzz/targets.txt

mkdir -p build-fuzz/crashes
for target in "${targets[@]}"; do
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zanth-fuzz-XXXXXX")
  echo "== $target: $seconds s"
  ./build-fuzz/tests/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/crashes/$target-" -print_final_stats=1 \
    "$scratch" "tests/fuzz/corpus/$target" 2>&1 | grep -E '^(stat::number_of_executed_units|==[0-9]+==|SUMMARY|#[0-9]+ +DONE)' || true
  rm -rf "$scratch"
  if ls build-fuzz/crashes/"$target"-* >/dev/null 2>&1; then
    echo "$target found a failing input: $(ls build-fuzz/crashes/"$target"-*)"
    exit 1
  fi
done
echo "all fuzz targets ran clean"
