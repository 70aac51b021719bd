#!/usr/bin/env bash
# The report of a big log: a log of about BENCH_LOG_MIB MiB (default 100, a year of busy
# days) made of the real blocks of tests/log_report/samples/, read by --report --csv,
# --report (the table reads its files twice) and --report-html (twice too); BENCH_ROUNDS
# rounds each (default 5): the median time with min-max, and the peak memory.
#   bash bench/log_report_speed.sh
set -euo pipefail
cd "$(dirname "$0")/.."

mib=${BENCH_LOG_MIB:-100}
rounds=${BENCH_ROUNDS:-5}
cmake --preset release >/dev/null
cmake --build --preset release --target Zanth_Production_Upload >/dev/null
job=build/upload_job/Zanth_Production_Upload
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zanth-report-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
log="$scratch/Upload_20261218.log"

# The samples' blocks, again and again, their times moved along the day.
python3 - "$log" "$mib" tests/log_report/samples/Upload_20261217.log tests/log_report/samples/Upload_20261218.log <<'PY'
import re, sys
target, mib, sources = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
text = b"".join(open(s, "rb").read() for s in sources)
with open(target, "wb") as out:
    written, n = 0, 0
    while written < mib * 1024 * 1024:
        hour = b"%02d:" % (n % 24)
        chunk = re.sub(rb"(?m)^\d\d:", hour, text)
        out.write(chunk)
        written += len(chunk)
        n += 1
PY
echo "log: $(du -m "$log" | cut -f1) MiB, $(grep -c '===== Upload FTP =====' "$log") blocks"

measure() {  # measure NAME ARGS...: rounds of the job with ARGS, output thrown away
  local name=$1 times=() peak=0 line
  shift
  for _ in $(seq "$rounds"); do
    line=$( { /usr/bin/time -f '%e %M' "$job" "$@" >/dev/null; } 2>&1 | tail -1)
    times+=("${line% *}")
    [ "${line#* }" -gt "$peak" ] && peak=${line#* }
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v name="$name" -v peak="$peak" '
    { t[NR] = $1 } END { printf "%-14s median %.2f s (min %.2f, max %.2f), peak memory %d KiB\n", name, t[int((NR + 1) / 2)], t[1], t[NR], peak }'
}

measure "--report --csv" --report --csv "$log"
measure "--report" --report "$log"
measure "--report-html" --report-html "$scratch/page.html" "$log"
echo "page: $(du -m "$scratch/page.html" | cut -f1) MiB"
