#!/usr/bin/env bash
# The Windows job end to end: build-windows/upload_job/Zanth_Production_Upload.exe under wine,
# started with "|K" and a parameter file beside it, against pyftpdlib started here (outside
# wine) on a loopback port: byte-identical uploads in passive and active mode, the exit
# statuses, the log block with CR LF line ends, the parameter file deleted, a refused login,
# a missing folder, a temporary name with a checked size, a log folder made, Ctrl-C in the
# middle of an upload; on our own engine the hostile servers of build/tests/hostile_ftp_server
# (each ended by the job's own deadlines; a PASV reply naming another host is not followed),
# FTPS with a trust file (passive and active, byte-identical; an untrusted certificate and
# one for another host refused), implicit FTPS in both modes (a [T=1] job against it told
# why, a [T=3] job against plain FTP failed at once) and a non-ASCII file name that arrives
# under its UTF-8 name, log blocks equal to the Linux job's for the same runs (paths and
# times aside); on the platform's library TLS ([T=1] and [T=3]) refused
# before connecting; against OpenSSH's sshd (when run as root with the SFTP test user),
# byte-identical uploads over SFTP with a pinned host key, by password and by key file, and a
# wrong key refused; through a SOCKS5 proxy (microsocks) to a server that takes nobody else (the
# platform's library refuses [X=..]). As the programs around it on Windows behave (our engine's build): a
# command line beyond the code page, standard error captured in a file, parameter files with a
# byte-order mark or none that can be read, a parameter file or a log held open by another
# program (build-windows/tests/hold_file.exe), two Ctrl-C at once; no folder of the build
# machine in the .exe, and an OpenSSL configuration planted where a build would look that is
# never read (it names build-windows/tests/planted_module.dll). Expects a wine prefix
# (scripts/build-windows.sh --test makes one).
#   ZANTH_WINDOWS_BUILD   the build folder (default: build-windows)
#   ZANTH_WINDOWS_ENGINE  ours (default) or wininet: what that build's FTP runs on
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/local-job-lib.sh

build=${ZANTH_WINDOWS_BUILD:-build-windows}
engine=${ZANTH_WINDOWS_ENGINE:-ours}
exe=$build/upload_job/Zanth_Production_Upload.exe
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=${WINEPREFIX:-$PWD/$build/wineprefix}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zanth-windows-XXXXXX")
mkdir -p "$scratch/ftp-root/inbox" "$scratch/job" "$scratch/logs"
cp "$exe" "$scratch/job/"
job="$scratch/job/Zanth_Production_Upload.exe"
start_local_server "$scratch/ftp-root" "user:secret"
trap 'kill "$server_pid" 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
windows_path() { winepath -w "$1" 2>/dev/null; }
log_prefix="$(windows_path "$scratch/logs")\\Upload_"

failures=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  if "$@"; then echo "  ok: $what"; else echo "  FAILED: $what"; failures=$((failures + 1)); fi
}
log_file() { ls "$scratch"/logs/*.log; }
log_has() { tr -d '\r' < "$(log_file)" | grep -qF -- "$1"; }
every_line_ends_in_cr_lf() { ! grep -qv $'\r$' "$(log_file)"; }

# run_key KEY: runs the job on the parameter file already written; its standard error in
# $scratch/stderr.txt; sets status.
run_key() {
  rm -f "$scratch"/logs/*.log
  set +e
  (cd "$WINEPREFIX/drive_c" && wine "$job" "|$1") > /dev/null 2> "$scratch/stderr.txt"
  status=$?
  set -e
}
stderr_has() { grep -qF -- "$1" "$scratch/stderr.txt"; }
blocks_in_log() { grep -c "===== Upload FTP =====" "$(log_file)"; }

run_job() {  # run_job KEY TAGS: writes the parameter file (in the code page, as a Windows
  # starter does), runs the job; sets status
  printf '%s\r\n' "$2" | iconv -f UTF-8 -t CP1252 > "$scratch/job/Zanth_Tools_Data_Upload_$1.txt"
  rm -f "$scratch"/logs/*.log
  set +e
  # From drive C:, as a Windows starter runs it (a path without a drive is read there).
  (cd "$WINEPREFIX/drive_c" && wine "$job" "|$1") > /dev/null 2>&1
  status=$?
  set -e
}

# The log of the last run of the Windows job against the Linux job's for the same tags (with
# Linux paths), time stamps, durations and the local path aside.
linux_job=build/upload_job/Zanth_Production_Upload
comparable() { tr -d '\r' | cut -c14- | sed -E 's/^(:2:=:=:Upload: File: ).*/\1PATH/; s/[0-9]+ ms/N ms/g'; }
same_log_as_linux() {  # same_log_as_linux TAGS (their [L=..] is added here)
  local windows_log linux_logs
  windows_log=$(comparable < "$(log_file)")
  linux_logs=$(mktemp -d "$scratch/linux-logs-XXXXXX")
  "$linux_job" "$1[L=$linux_logs/Upload_]" > /dev/null 2>&1 || true
  [ "$windows_log" = "$(comparable < "$(ls "$linux_logs"/*.log)")" ]
}

for mode in 1 0; do
  name=$([ "$mode" = 1 ] && echo passive || echo active)
  echo "upload in $name mode"
  head -c 300000 /dev/urandom > "$scratch/export-$name.csv"
  run_job 3 "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=$mode][D=\\inbox\\][F=$(windows_path "$scratch/export-$name.csv")][L=$log_prefix]"
  check "exit status 0" test "$status" -eq 0
  check "the uploaded copy is byte-identical" cmp -s "$scratch/export-$name.csv" "$scratch/ftp-root/inbox/export-$name.csv"
  check "the parameter file is deleted" test ! -e "$scratch/job/Zanth_Tools_Data_Upload_3.txt"
  check "the log has the folder line" log_has ":2:=:=:FTP: FtpSetCurrentDirectory Ok: '/inbox'"
  check "the log has the size line" log_has ":2:=:=:Upload: Size: 300000 octets"
  check "the log opens with its banner" log_has " : :=:=:===== Upload FTP ====="
  check "every log line ends in CR LF" every_line_ends_in_cr_lf
  if [ "$engine" = ours ] && [ -x "$linux_job" ]; then
    check "the log block is the Linux job's" \
      same_log_as_linux "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=$mode][D=\\inbox\\][F=$scratch/export-$name.csv]"
  fi
done

echo "a refused login"
run_job 4 "[Z=2][S=127.0.0.1:$server_port][U=user][P=wrong][C=1][F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
check "exit status 1" test "$status" -eq 1
# Windows' library quotes the server (12003); wine's says 12015, "the login failed".
check "the log says why" log_has ":2:=:=:Err: FTP: InternetConnect ("
check "the log says the job could not connect" log_has ":2:=:=:Upload: Unable to conect to '127.0.0.1:$server_port'"
if [ "$engine" = ours ] && [ -x "$linux_job" ]; then
  check "the log block is the Linux job's" \
    same_log_as_linux "[Z=2][S=127.0.0.1:$server_port][U=user][P=wrong][C=1][F=$scratch/export-passive.csv]"
fi

echo "a missing folder"
run_job 5 "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][D=\\missing\\][F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
check "exit status 2" test "$status" -eq 2
check "the log names the folder" log_has ":2:=:=:Err: FTP: FtpSetCurrentDirectory '/missing' ("
if [ "$engine" = ours ] && [ -x "$linux_job" ]; then
  check "the log block is the Linux job's" \
    same_log_as_linux "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][D=\\missing\\][F=$scratch/export-passive.csv]"
fi

echo "a temporary name and a checked size"
echo "an older good copy" > "$scratch/ftp-root/inbox/export-passive.csv"
run_job 6 "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][D=\\inbox\\][A=1][V=1][F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
check "exit status 0" test "$status" -eq 0
check "the uploaded copy replaced the old one" cmp -s "$scratch/export-passive.csv" "$scratch/ftp-root/inbox/export-passive.csv"
no_part_left() { ! ls "$scratch/ftp-root/inbox/" | grep -q '\.part$'; }
check "no temporary file is left" no_part_left
check "the log has the rename" log_has ":2:=:=:Upload: Delivered: 'export-passive.csv."
check "the log has the size check" log_has "octets on the server"

echo "a log folder that does not exist yet"
rm -rf "$scratch/new-logs"
printf '%s\r\n' "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][D=\\inbox\\][F=$(windows_path "$scratch/export-passive.csv")][L=$(windows_path "$scratch")\\new-logs\\deeper\\Upload_]" \
  > "$scratch/job/Zanth_Tools_Data_Upload_8.txt"
set +e
wine "$job" "|8" > /dev/null 2>&1
status=$?
set -e
check "exit status 0" test "$status" -eq 0
check "the log folder was made and the log written" sh -c "ls '$scratch/new-logs/deeper/'Upload_*.log > /dev/null"

echo "Ctrl-C in the middle of an upload (wine turns SIGINT into the console's Ctrl-C)"
head -c 2000000 /dev/urandom > "$scratch/big.bin"
echo "an older good copy" > "$scratch/ftp-root/inbox/big.bin"
printf '%s\r\n' "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][D=\\inbox\\][A=1][F=$(windows_path "$scratch/big.bin")][L=$log_prefix]" \
  > "$scratch/job/Zanth_Tools_Data_Upload_9.txt"
rm -f "$scratch"/logs/*.log
wine "$job" "|9" > /dev/null 2>&1 &
wine_pid=$!
for _ in $(seq 50); do ls "$scratch/ftp-root/inbox/" | grep -q '\.part$' && break; sleep 0.1; done
sleep 0.5
# Twice at once, as GNU timeout signals a job and then its process group: one request.
pkill -INT -f 'job/Zanth_Production_Upload.exe' || true
pkill -INT -f 'job/Zanth_Production_Upload.exe' || true
set +e
wait "$wine_pid"
status=$?
set -e
check "exit status 6" test "$status" -eq 6
check "the log names Ctrl-C and the deleted file" log_has "Upload: Err: ended by Ctrl-C after "
check "the old copy stays" grep -q "an older good copy" "$scratch/ftp-root/inbox/big.bin"
check "no temporary file is left" no_part_left

if [ "$engine" = wininet ]; then
  echo "encryption asked for where the library has none"
  run_job 7 "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][T=1][F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
  check "exit status 1" test "$status" -eq 1
  check "the log says TLS is not available" log_has ":2:=:=:Err: FTP: InternetConnect (InternetConnect Err: 12906 "
  run_job 7 "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][T=3][F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
  check "[T=3]: exit status 1" test "$status" -eq 1
  check "[T=3]: the log says TLS is not available" log_has ":2:=:=:Err: FTP: InternetConnect (InternetConnect Err: 12906 "
else
  echo "a file name beyond ASCII arrives under its UTF-8 name"
  cp "$scratch/export-passive.csv" "$scratch/Relevé_Übersicht.csv"
  run_job 7 "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][D=\\inbox\\][F=$(windows_path "$scratch/Relevé_Übersicht.csv")][L=$log_prefix]"
  check "exit status 0" test "$status" -eq 0
  check "the server stored the UTF-8 name" cmp -s "$scratch/Relevé_Übersicht.csv" "$scratch/ftp-root/inbox/Relevé_Übersicht.csv"
fi
stop_local_server

echo "through a SOCKS5 proxy (microsocks, with a login) to a server that takes nobody but the proxy"
start_local_server "$scratch/ftp-root" "user:secret" --only-from 127.0.0.3
socks_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
microsocks -i 127.0.0.1 -p "$socks_port" -u proxyuser -P pr0xy-s3cret -b 127.0.0.3 > "$scratch/microsocks.log" 2>&1 &
socks_pid=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$socks_port") 2>/dev/null && break; sleep 0.1; done
proxy_tags="[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][D=\\inbox\\][X=socks5h://proxyuser:pr0xy-s3cret@127.0.0.1:$socks_port]"
rm -f "$scratch/ftp-root/inbox/export-passive.csv"
run_job 3 "$proxy_tags[F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
if [ "$engine" = ours ]; then
  check "exit status 0" test "$status" -eq 0
  check "the uploaded copy is byte-identical" cmp -s "$scratch/export-passive.csv" "$scratch/ftp-root/inbox/export-passive.csv"
  check "the log names the proxy" log_has ":2:=:=:FTP: Proxy: socks5h://proxyuser@127.0.0.1:$socks_port"
  check "the proxy's password is not in the log" test -z "$(grep -F pr0xy-s3cret "$(log_file)")"
  check "the proxy carried the control and data connections" test "$(grep -c 'connected to' "$scratch/microsocks.log")" -ge 2
  if [ -x "$linux_job" ]; then
    check "the log block is the Linux job's" same_log_as_linux "$proxy_tags[F=$scratch/export-passive.csv]"
  fi
else
  check "the platform's library refuses it: exit status 1" test "$status" -eq 1
  check "the log says this build cannot use it" log_has "Upload: Err: [X=..] cannot be used by this build"
  check "nothing went through the proxy" test "$(grep -c 'connected to' "$scratch/microsocks.log")" -eq 0
fi
kill "$socks_pid" 2>/dev/null || true
stop_local_server

if [ "$engine" = ours ]; then
  hold_file=$build/tests/hold_file.exe
  start_local_server "$scratch/ftp-root" "user:secret" --user "greek:secretΩ:elradfmwMT"
  tags="[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][D=\\inbox\\][L=$log_prefix]"

  echo "a command line beyond the code page"
  cp "$scratch/export-passive.csv" "$scratch/Αρχείο_Файл.csv"
  rm -f "$scratch"/logs/*.log
  set +e
  wine "$job" "[Z=2][S=127.0.0.1:$server_port][U=greek][P=secretΩ][C=1][D=\\inbox\\][F=$(windows_path "$scratch/Αρχείο_Файл.csv")][L=$log_prefix]" > /dev/null 2>&1
  status=$?
  set -e
  check "Greek and Cyrillic in [F=..], a password beyond the code page: exit status 0" test "$status" -eq 0
  check "the file arrived under its own name" cmp -s "$scratch/Αρχείο_Файл.csv" "$scratch/ftp-root/inbox/Αρχείο_Файл.csv"
  printf '%s\r\n' "$tags[F=$(windows_path "$scratch/export-passive.csv")]" > "$scratch/job/Zanth_Tools_Data_Upload_Ω.txt"
  printf '%s\r\n' "[Z=2][S=127.0.0.1:1][F=nothing]" > "$scratch/job/Zanth_Tools_Data_Upload_O.txt"
  run_key Ω
  check "\"|Ω\" runs key Ω: exit status 0" test "$status" -eq 0
  check "key Ω's parameter file is deleted" test ! -e "$scratch/job/Zanth_Tools_Data_Upload_Ω.txt"
  check "key O's parameter file is untouched" test -e "$scratch/job/Zanth_Tools_Data_Upload_O.txt"
  rm -f "$scratch/job/Zanth_Tools_Data_Upload_O.txt"

  echo "parameter files with a byte-order mark, and one that is no text"
  cp "$scratch/export-passive.csv" "$scratch/Отчёт.csv"
  printf '\xEF\xBB\xBF%s\r\n' "$tags[F=$(windows_path "$scratch/Отчёт.csv")]" > "$scratch/job/Zanth_Tools_Data_Upload_8.txt"
  run_key 8
  check "UTF-8 with its mark: exit status 0" test "$status" -eq 0
  check "UTF-8 with its mark: the Cyrillic path was read" cmp -s "$scratch/Отчёт.csv" "$scratch/ftp-root/inbox/Отчёт.csv"
  rm -f "$scratch/ftp-root/inbox/Αρχείο_Файл.csv"
  printf '%s\r\n' "$tags[F=$(windows_path "$scratch/Αρχείο_Файл.csv")]" | iconv -f UTF-8 -t UTF-16 > "$scratch/job/Zanth_Tools_Data_Upload_8.txt"
  run_key 8
  check "UTF-16 with its mark: exit status 0" test "$status" -eq 0
  check "UTF-16 with its mark: the Greek path was read" cmp -s "$scratch/Αρχείο_Файл.csv" "$scratch/ftp-root/inbox/Αρχείο_Файл.csv"
  printf '%s\r\n' "$tags[F=x]" | iconv -f UTF-8 -t UTF-32 > "$scratch/job/Zanth_Tools_Data_Upload_8.txt"
  run_key 8
  check "UTF-32: exit status 1" test "$status" -eq 1
  check "UTF-32: left in place" test -s "$scratch/job/Zanth_Tools_Data_Upload_8.txt"
  check "UTF-32: standard error, a file here, says why" stderr_has "could not be read; it was left in place: it is marked as UTF-32"
  check "standard error has the heading of that case" \
    stderr_has "Zanth_Production_Upload: a parameter file could not be read, so there is no log file to write the job's trace to:"
  rm -f "$scratch/job/Zanth_Tools_Data_Upload_8.txt"

  echo "a parameter file its starter still holds open"
  hold() {  # hold FILE SHARING MILLISECONDS: in the background, once FILE is held; sets holder_pid
    rm -f "$scratch/held"
    wine "$hold_file" "$(windows_path "$1")" "$2" "$3" > "$scratch/held" 2> /dev/null &
    holder_pid=$!
    for _ in $(seq 200); do grep -q held "$scratch/held" 2> /dev/null && return 0; sleep 0.05; done
  }
  held_run() {  # held_run FILE SHARING MILLISECONDS KEY: runs the job on KEY while FILE is held
    hold "$1" "$2" "$3"
    run_key "$4"
    wait "$holder_pid" 2> /dev/null || true
  }
  printf '%s\r\n' "$tags[F=$(windows_path "$scratch/export-passive.csv")]" > "$scratch/job/Zanth_Tools_Data_Upload_5.txt"
  held_run "$scratch/job/Zanth_Tools_Data_Upload_5.txt" rw 700 5
  check "held for a moment: exit status 0" test "$status" -eq 0
  check "held for a moment: the file was taken" test ! -e "$scratch/job/Zanth_Tools_Data_Upload_5.txt"
  printf '%s\r\n' "$tags[F=$(windows_path "$scratch/export-passive.csv")]" > "$scratch/job/Zanth_Tools_Data_Upload_5.txt"
  held_run "$scratch/job/Zanth_Tools_Data_Upload_5.txt" rw 4000 5
  check "held on: exit status 1" test "$status" -eq 1
  check "held on: left in place" test -s "$scratch/job/Zanth_Tools_Data_Upload_5.txt"
  check "held on: standard error says so" stderr_has "it was left in place: another program still holds it open"
  rm -f "$scratch/job/Zanth_Tools_Data_Upload_5.txt"

  echo "a log another program holds open for reading only"
  printf '%s\r\n' "$tags[F=$(windows_path "$scratch/export-passive.csv")]" > "$scratch/job/Zanth_Tools_Data_Upload_6.txt"
  run_key 6
  log=$(log_file)
  printf '%s\r\n' "$tags[F=$(windows_path "$scratch/export-passive.csv")]" > "$scratch/job/Zanth_Tools_Data_Upload_6.txt"
  hold "$log" r 1500
  set +e
  wine "$job" "|6" > /dev/null 2> "$scratch/stderr.txt"
  status=$?
  set -e
  wait "$holder_pid" 2> /dev/null || true
  check "held for 1.5 s: exit status 0" test "$status" -eq 0
  check "held for 1.5 s: the block was appended once it was free" test "$(blocks_in_log)" -eq 2
  printf '%s\r\n' "$tags[F=$(windows_path "$scratch/export-passive.csv")]" > "$scratch/job/Zanth_Tools_Data_Upload_6.txt"
  hold "$log" r 9000
  started=$(date +%s)
  set +e
  wine "$job" "|6" > /dev/null 2> "$scratch/stderr.txt"
  status=$?
  set -e
  took=$(( $(date +%s) - started ))
  wait "$holder_pid" 2> /dev/null || true
  check "held on: exit status 0" test "$status" -eq 0
  check "held on: given up after the lock's wait (took $took s)" test "$took" -lt 9
  check "held on: the block is on standard error" stderr_has "could not be written; its block:"
  check "held on: standard error carries the block's lines" stderr_has "Upload: Size: 300000 octets"
  stop_local_server
fi

if [ "$engine" = ours ]; then
  echo "hostile servers end the job by its own deadlines, never by the last resort"
  hostile=build/tests/hostile_ftp_server
  [ -x "$hostile" ] || cmake --build build --target hostile_ftp_server > /dev/null
  export ZANTH_TEST_TIMEOUTS="connect=2000,reply=2000,data=2000"
  while read -r mode expected_status expected_text; do
    coproc HOSTILE { "$hostile" "$mode"; }
    read -r _ hostile_port <&"${HOSTILE[0]}"
    started=$(date +%s)
    run_job 3 "[Z=2][S=127.0.0.1:$hostile_port][U=user][P=secret][C=1][F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
    took=$(( $(date +%s) - started ))
    exec {HOSTILE[1]}>&-
    wait "$HOSTILE_PID" 2>/dev/null || true
    check "$mode: exit status $expected_status" test "$status" -eq "$expected_status"
    check "$mode: the log says $expected_text" log_has "$expected_text"
    check "$mode: ended within 15 s (took $took s)" test "$took" -lt 15
  done <<'MODES'
greeting-cut-off 1 InternetConnect Err: 12030
trickled-login-reply 1 InternetConnect Err: 12002
endless-greeting 1 InternetConnect Err: 12901
ten-megabyte-line 1 InternetConnect Err: 12901
stalled-greeting 1 InternetConnect Err: 12002
dropped-after-data 3 InternetCloseHandle Err: 12030
no-final-reply 3 InternetCloseHandle Err: 12002
passive-elsewhere 0 Upload: Size: 300000 octets
MODES

  echo "a password beyond the code page is blanked from the command line other programs see"
  coproc HOSTILE { "$hostile" stalled-greeting; }
  read -r _ hostile_port <&"${HOSTILE[0]}"
  wine "$job" "[Z=2][S=127.0.0.1:$hostile_port][U=user][P=secretΩ][C=1][F=x]" > /dev/null 2>&1 &
  job_pid=$!
  command_line_of() { wine "$build/tests/command_line_of.exe" Zanth_Production_Upload.exe 2>/dev/null | tr -d '\r'; }
  for _ in $(seq 30); do
    sleep 0.2
    [ -n "$(command_line_of)" ] && break
  done
  sleep 0.3  # past the job's first steps
  seen=$(command_line_of)
  wait "$job_pid" 2>/dev/null || true
  exec {HOSTILE[1]}>&-
  wait "$HOSTILE_PID" 2>/dev/null || true
  check "the command line was read ($seen)" grep -qF "[U=user]" <<< "$seen"
  check "the password is not in it" test -z "$(grep -F "secret" <<< "$seen")"
  unset ZANTH_TEST_TIMEOUTS

  echo "no folder of the machine that built it in the .exe"
  cross_cache=${ZANTH_CROSS_CACHE:-$HOME/.cache/zanth-cross}
  build_paths() { strings -a "$exe" | grep -F -e "$HOME/" -e "$cross_cache" -e zanth-cross || true; }
  check "no build-machine path in the .exe" test -z "$(build_paths)"
  # OpenSSL reads openssl.cnf from a folder fixed when it was built; Windows reads a path
  # without a drive from the root of the current drive, where any user may make folders. A
  # configuration planted there, and in the folder the build names, loads a module that tells
  # (its path with forward slashes: a backslash escapes in OpenSSL's configuration files).
  planted_config="[planted_init]
providers = planted_providers
[planted_providers]
planted = planted_provider
default = default_provider
[planted_provider]
module = $(windows_path "$build/tests/planted_module.dll" | tr '\\' /)
activate = 1
[default_provider]
activate = 1"
  plant() { mkdir -p "$(dirname "$1")" && printf 'openssl_conf = planted_init\n%s\n' "$planted_config" > "$1"; }
  plant "$WINEPREFIX/drive_c/Program Files/Common Files/SSL/openssl.cnf"
  for built in "$cross_cache"/x86_64-w64-mingw32/openssl-*; do
    [ -d "$built" ] && plant "$WINEPREFIX/drive_c${built%-options-*}/ssl/openssl.cnf"
  done
  export ZANTH_PLANTED_MARKER
  ZANTH_PLANTED_MARKER=$(windows_path "$scratch")\\planted-module-loaded
  not_planted() { test ! -e "$scratch/planted-module-loaded"; }

  # tls_upload_in_both_modes T LABEL: [T=T] to the local TLS server in passive and active mode.
  tls_upload_in_both_modes() {
    local mode
    for mode in 1 0; do
      run_job 3 "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=$mode][T=$1][K=$(windows_path "$scratch/tls/ca.pem")][D=\\inbox\\][F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
      check "${2}exit status 0 (mode $mode)" test "$status" -eq 0
      check "${2}the uploaded copy is byte-identical (mode $mode)" cmp -s "$scratch/export-passive.csv" "$scratch/tls-root/inbox/export-passive.csv"
      check "${2}the log names the TLS version" log_has ":2:=:=:FTP: TLS: TLSv1."
      check "${2}no planted configuration was read" not_planted
      rm -f "$scratch/tls-root/inbox/export-passive.csv"
    done
  }
  echo "FTPS with a trust file (the job started on drive C:, beside a planted configuration)"
  make_test_certificates "$scratch/tls"
  mkdir -p "$scratch/tls-root/inbox"
  start_local_server "$scratch/tls-root" "user:secret" --tls "$scratch/tls/server.pem" "$scratch/tls/server.key"
  tls_upload_in_both_modes 1 ""
  run_job 4 "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][T=1][K=$(windows_path "$scratch/tls/other-ca.pem")][F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
  check "an untrusted certificate: exit status 1" test "$status" -eq 1
  check "the log says it is not trusted" log_has "Err: 12045 "
  stop_local_server
  start_local_server "$scratch/tls-root" "user:secret" --tls "$scratch/tls/elsewhere.pem" "$scratch/tls/server.key"
  run_job 5 "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][T=1][K=$(windows_path "$scratch/tls/ca.pem")][F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
  check "a certificate for another host: exit status 1" test "$status" -eq 1
  check "the log says it names another host" log_has "Err: 12038 "
  check "nothing reached the server" test -z "$(ls "$scratch/tls-root/inbox")"
  stop_local_server
  echo "implicit FTPS: TLS from the first byte (pyftpdlib made to start TLS at once)"
  start_local_server "$scratch/tls-root" "user:secret" --tls "$scratch/tls/server.pem" "$scratch/tls/server.key" --implicit-tls
  tls_upload_in_both_modes 3 "[T=3]: "
  export ZANTH_TEST_TIMEOUTS="reply=2000"
  run_job 4 "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][T=1][K=$(windows_path "$scratch/tls/ca.pem")][D=\\inbox\\][F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
  unset ZANTH_TEST_TIMEOUTS
  check "[T=1] against implicit FTPS: exit status 1" test "$status" -eq 1
  check "the log says the server sent no greeting and may expect [T=3]" \
    log_has "InternetConnect Err: 12002 Message: The operation timed out (the server sent no greeting: it may expect implicit TLS, [T=3])"
  check "nothing reached the server" test -z "$(ls "$scratch/tls-root/inbox")"
  stop_local_server
  start_local_server "$scratch/tls-root" "user:secret"
  started=$(date +%s)
  run_job 5 "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][T=3][K=$(windows_path "$scratch/tls/ca.pem")][D=\\inbox\\][F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
  took=$(( $(date +%s) - started ))
  check "[T=3] against plain FTP: exit status 1" test "$status" -eq 1
  check "the log says the TLS handshake failed" log_has "InternetConnect Err: 12905 "
  check "at once, not by a timeout (took $took s)" test "$took" -lt 10
  check "nothing reached the server" test -z "$(ls "$scratch/tls-root/inbox")"
  stop_local_server
  # OpenSSL's own floor (level 1, as a plain build has it) accepts RSA-1024; ours is level 2.
  start_local_server "$scratch/tls-root" "user:secret" --tls "$scratch/tls/weak.pem" "$scratch/tls/weak.key" --weak-keys
  run_job 6 "[Z=2][S=127.0.0.1:$server_port][U=user][P=secret][C=1][T=1][K=$(windows_path "$scratch/tls/ca.pem")][D=\\inbox\\][F=$(windows_path "$scratch/export-passive.csv")][L=$log_prefix]"
  check "an RSA-1024 certificate: exit status 1" test "$status" -eq 1
  check "the log says it is not trusted" log_has "Err: 12045 "
  check "nothing reached the server" test -z "$(ls "$scratch/tls-root/inbox")"
  stop_local_server
fi

if [ "$(id -u)" -eq 0 ] && [ -s /var/lib/zanth-test/sftp/password ]; then
  mkdir -p "$scratch/sshd"
  start_test_sshd "$scratch/sshd"
  trap 'stop_test_sshd; [ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
  sftp_tags="[Z=2][S=127.0.0.1:$sshd_port][U=zanth-sftp][D=$sshd_folder][T=2][L=$log_prefix]"
  password=$(cat /var/lib/zanth-test/sftp/password)
  echo "SFTP with a pinned host key and a password"
  head -c 300000 /dev/urandom > "$scratch/sftp.csv"
  run_job 3 "$sftp_tags[H=$sshd_fingerprint][P=$password][F=$(windows_path "$scratch/sftp.csv")]"
  check "exit status 0" test "$status" -eq 0
  check "the uploaded copy is byte-identical" cmp -s "$scratch/sftp.csv" "$sshd_path/sftp.csv"
  [ "$engine" = ours ] && check "no planted configuration was read" not_planted
  check "the log names the SSH algorithms and the key" log_has ":2:=:=:FTP: SSH: "
  check "the log has the size line" log_has ":2:=:=:Upload: Size: 300000 octets"
  no_password() { ! grep -qF -- "$password" "$(log_file)"; }
  check "the password is nowhere in the log" no_password
  echo "SFTP with a key file"
  head -c 100000 /dev/urandom > "$scratch/by-key.csv"
  run_job 4 "$sftp_tags[H=$sshd_fingerprint][I=$(windows_path /var/lib/zanth-test/sftp/id_ed25519)][F=$(windows_path "$scratch/by-key.csv")]"
  check "exit status 0" test "$status" -eq 0
  check "the uploaded copy is byte-identical" cmp -s "$scratch/by-key.csv" "$sshd_path/by-key.csv"
  echo "SFTP to a server whose key is not the one pinned"
  run_job 5 "$sftp_tags[H=SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA][P=$password][F=$(windows_path "$scratch/sftp.csv")]"
  check "exit status 1" test "$status" -eq 1
  check "the log says the key does not match" log_has ":2:=:=:Err: FTP: InternetConnect (InternetConnect Err: 12908 "
  stop_test_sshd
else
  echo "SFTP skipped: it needs root and the test user of scripts/sftp-test-user.sh"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the Windows job passed every check"
