#!/usr/bin/env bash
# The report's page opened in a real browser (Debian's Chromium, headless): its rows and SVG
# bars in the rendered DOM, text from outside shown and not obeyed, and screenshots at
# 1280 px and at a phone's width left in the build folder. Chromium missing is a failure.
#   page_in_browser_test.sh JOB OUT_DIR LOG...
set -euo pipefail
job=$1
out=$(cd "$2" && pwd)
shift 2
fail() { echo "FAILED: $*" >&2; exit 1; }
command -v chromium >/dev/null || fail "chromium is not installed (bash scripts/install-deps.sh installs it)"

page="$out/uploads.html"
"$job" --report-html "$page" "$@" || fail "the report ended with status $?"
profile=$(mktemp -d "${TMPDIR:-/tmp}/zanth-chromium-XXXXXX")
trap 'rm -rf "$profile"' EXIT
flags=(--headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --hide-scrollbars "--user-data-dir=$profile")
timeout 120 chromium "${flags[@]}" --dump-dom "file://$page" > "$out/uploads.dom.html" 2>"$out/chromium.log" ||
  fail "chromium: $(tail -5 "$out/chromium.log")"
dom="$out/uploads.dom.html"

jobs=$("$job" --report --csv "$@" | tail -n +2 | wc -l)
count() { { grep -o "$1" "$dom" || true; } | wc -l; }
rows=$(count '<tr class="job ')
bars=$(count '<rect class="bar ')
timed=$("$job" --report --csv "$@" | tail -n +2 | awk -F, '$2 != ""' | wc -l)
[ "$jobs" -gt 0 ] && [ "$rows" -eq "$jobs" ] || fail "$rows rows in the DOM for $jobs jobs"
[ "$bars" -eq "$timed" ] || fail "$bars bars in the DOM for $timed jobs with times"
grep -q '<svg class="hours"' "$dom" || fail "no octets per hour"
grep -q '<section class="group o-' "$dom" || fail "no groups"
# Failures first: the first group is not the delivered one when there are failures.
first=$({ grep -o '<section class="group o-[a-z-]*' "$dom" || true; } | head -1)
[ "$first" != '<section class="group o-delivered' ] || fail "the delivered jobs come first"
# Markup from the log stays text: nothing in the DOM that the log's text could have made.
! grep -q '<script' "$dom" || fail "a script element in the DOM"
! grep -q '<b>bold</b>' "$dom" || fail "markup from a file name was obeyed"
grep -q '&lt;script&gt;' "$dom" || fail "the server's reply with markup is not shown"

timeout 120 chromium "${flags[@]}" --window-size=1280,1600 --screenshot="$out/uploads-1280.png" "file://$page" \
  2>>"$out/chromium.log" || fail "no screenshot at 1280 px"
timeout 120 chromium "${flags[@]}" --window-size=412,2200 --screenshot="$out/uploads-phone.png" "file://$page" \
  2>>"$out/chromium.log" || fail "no screenshot at a phone's width"
for png in "$out/uploads-1280.png" "$out/uploads-phone.png"; do
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG"
done
echo "the page in Chromium: $rows rows, $bars bars; screenshots in $out"
