#!/usr/bin/env bash
# Benchmark (run by hand): the job uploads a 1 MiB file to a local server; its wall time is
# compared with the throttle floor of 43 chunks x 100 ms. Target: ratio <= 1.02.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/local-job-lib.sh

runs=${RUNS:-5}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zanth-bench-XXXXXX")
mkdir -p "$scratch/ftp-root"
build_job "$scratch"
start_local_server "$scratch/ftp-root" "bench:bench-password"
head -c 1048576 /dev/urandom > "$scratch/export.csv"

floor_ms=4300
best_ms=
for i in $(seq "$runs"); do
  write_parameter_file b "[S=127.0.0.1:$server_port][U=bench][P=bench-password][C=1][F=$scratch/export.csv]"
  start=$(date +%s%N)
  "$job" "|b" 2>/dev/null
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  cmp -s "$scratch/export.csv" "$scratch/ftp-root/export.csv" || { echo "copy differs"; exit 1; }
  echo "run $i: ${ms} ms"
  if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
done
stop_local_server
awk -v t="$best_ms" -v f="$floor_ms" \
  'BEGIN { printf "1 MiB upload: best %d ms against the throttle floor %d ms: ratio %.3f (target <= 1.02)\n", t, f, t / f }'
rm -rf "$scratch"
