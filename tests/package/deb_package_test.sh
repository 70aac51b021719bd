#!/usr/bin/env bash
# The Debian package as a starter's machine gets it: made by scripts/build-deb.sh (lintian
# without errors), installed with apt-get, one upload from the installed place through the
# link in /usr/bin, its TLS module found beside it, then removed without a trace.
#   deb_package_test.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
cd "$(dirname "$0")/../.."
source scripts/local-job-lib.sh
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
fail() { echo "FAILED: $*" >&2; exit 1; }

deb=$(bash scripts/build-deb.sh "$build_dir")
listing=$(dpkg-deb -c "$deb")
for entry in ./opt/zanth/Zanth_Production_Upload ./opt/zanth/libzanth_tls.so \
  "./usr/bin/Zanth_Production_Upload -> /opt/zanth/Zanth_Production_Upload" \
  ./usr/share/man/man1/Zanth_Production_Upload.1.gz ./usr/share/doc/zanth-production-upload/copyright \
  ./usr/share/doc/zanth-production-upload/README.md ./usr/share/doc/zanth-production-upload/changelog.Debian.gz; do
  grep -qF -- "$entry" <<<"$listing" || fail "the package lacks $entry"
done
# The dependencies are dpkg-shlibdeps' (the module's TLS library among them).
dpkg-deb -f "$deb" Depends | grep -q 'libssl3' || fail "no libssl3 among: $(dpkg-deb -f "$deb" Depends)"
zcat "$(dirname "$deb")/debian-files/Zanth_Production_Upload.1.gz" | grep -q 'report\\-html' ||
  fail "the man page does not hold the usage text"

remove_package() { "${sudo_cmd[@]}" apt-get remove --purge -y -qq zanth-production-upload >/dev/null 2>&1 || true; }
remove_package
trap 'stop_local_server 2>/dev/null || true; remove_package' EXIT
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null

[ "$(command -v Zanth_Production_Upload)" = /usr/bin/Zanth_Production_Upload ] || fail "no link in /usr/bin"
Zanth_Production_Upload --version | grep -qx 'Zanth_Production_Upload [0-9.]*' || fail "--version"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zanth-deb-XXXXXX")
mkdir -p "$scratch/ftp-root/inbox"
chmod -R a+rwx "$scratch"
start_local_server "$scratch/ftp-root" "deb:deb-password"
head -c 100000 /dev/urandom > "$scratch/export.csv"
# The starter's parameter file, beside the installed job.
printf '%s\r\n' "[Z=5][S=127.0.0.1:$server_port][U=deb][P=deb-password][C=1][D=\\inbox\\][F=$scratch/export.csv][L=$scratch/logs/Upload_]" \
  | "${sudo_cmd[@]}" tee /opt/zanth/Zanth_Tools_Data_Upload_8.txt >/dev/null
status=0
Zanth_Production_Upload "|8" || status=$?
[ "$status" -eq 0 ] || fail "the upload ended with status $status: $(cat "$scratch"/logs/*.log)"
cmp -s "$scratch/export.csv" "$scratch/ftp-root/inbox/export.csv" || fail "the uploaded copy differs"
[ ! -e /opt/zanth/Zanth_Tools_Data_Upload_8.txt ] || fail "the parameter file was not deleted"
# [T=1]: the module beside the job is loaded (code 12906 would say it was not found); the
# plain server then refuses AUTH TLS.
status=0
Zanth_Production_Upload "[Z=5][S=127.0.0.1:$server_port][U=deb][P=x][T=1][F=$scratch/export.csv][L=$scratch/logs/Upload_]" || status=$?
[ "$status" -eq 1 ] || fail "[T=1] ended with status $status"
! grep -q 12906 "$scratch"/logs/*.log || fail "the TLS module was not found: $(cat "$scratch"/logs/*.log)"
grep -q 12903 "$scratch"/logs/*.log || fail "AUTH TLS was not tried: $(cat "$scratch"/logs/*.log)"
Zanth_Production_Upload --report "$scratch"/logs/*.log | grep -q '2 job(s): 1 no connection, 1 delivered' ||
  fail "the installed report: $(Zanth_Production_Upload --report "$scratch"/logs/*.log)"
stop_local_server

"${sudo_cmd[@]}" apt-get remove --purge -y -qq zanth-production-upload >/dev/null
trap - EXIT
for gone in /opt/zanth /usr/bin/Zanth_Production_Upload /usr/share/man/man1/Zanth_Production_Upload.1.gz \
  /usr/share/doc/zanth-production-upload; do
  [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "$gone is left after the removal"
done
rm -rf "$scratch"
echo "the package built, installed, uploaded, reported and went"
