#!/usr/bin/env bash
# Benchmark (run by hand): the job's own upload.
#  - a 1 MiB file, whose wall time is set against the throttle floor of 43 chunks x 100 ms
#    once the server's session set-up (a 0-byte upload) is taken off (target: ratio <= 1.02);
#  - a 0-byte file, start to exit, against curl -T doing the same (target: ratio 0.9 to 1.1).
# Both sides run as separate processes started the same way, rounds interleaved.
#   BENCH_ROUNDS   rounds per case (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/local-job-lib.sh

rounds=${BENCH_ROUNDS:-7}
for p in curl time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p"
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zanth-bench-XXXXXX")
mkdir -p "$scratch/ftp-root"
build_job "$scratch"
start_local_server "$scratch/ftp-root" "bench:bench-password"
head -c 1048576 /dev/urandom > "$scratch/export.csv"
: > "$scratch/empty.csv"

tags() { echo "[S=127.0.0.1:$server_port][U=bench][P=bench-password][C=1][F=$1]"; }
cat > "$scratch/cases.json" <<JSON
[
 {"name": "job 0-byte upload vs curl -T", "goal": 1.1, "labels": ["job", "curl"],
  "ours": ["$job", "$(tags "$scratch/empty.csv")"],
  "theirs": ["curl", "-sS", "--user", "bench:bench-password", "-T", "$scratch/empty.csv",
             "ftp://127.0.0.1:$server_port/curl-empty.csv"]},
 {"name": "job 1 MiB upload vs 0-byte upload", "labels": ["1 MiB", "0 B"],
  "ours": ["$job", "$(tags "$scratch/export.csv")"],
  "theirs": ["$job", "$(tags "$scratch/empty.csv")"]}
]
JSON
/usr/bin/python3 bench/compare.py "$scratch/cases.json" "$rounds" "$scratch/medians.json"
cmp -s "$scratch/export.csv" "$scratch/ftp-root/export.csv" || { echo "copy differs"; exit 1; }
stop_local_server
# The difference of the 1 MiB row's medians is the upload itself, against 43 chunks x 100 ms.
/usr/bin/python3 - "$scratch/medians.json" <<'PY'
import json, sys
ours, theirs = json.load(open(sys.argv[1]))["job 1 MiB upload vs 0-byte upload"]
print("1 MiB upload without the session set-up: %.0f ms against the throttle floor 4300 ms: "
      "ratio %.3f (target <= 1.02)" % (ours - theirs, (ours - theirs) / 4300))
PY
rm -rf "$scratch"
