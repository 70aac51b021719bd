#!/usr/bin/env bash
# Benchmark (run by hand): cFTP over SFTP against OpenSSH's own client (sftp -b), on the
# same sshd on loopback (SFTP inside sshd), files on tmpfs, each side a separate process
# started the same way (bench/cftp does one operation per run), rounds interleaved, medians
# with spread, the user CPU time and the peak memory of both: a put, a get, and the listing
# of a folder of many files (GetDirectoryListing against `ls -l`). Both log in with the test user's ED25519 key and
# check the server's key (cFTP by its fingerprint, sftp by a known_hosts file). Needs root
# (sshd, the test user of scripts/sftp-test-user.sh).
#
#   BENCH_MIB      size of the file in MiB (default 1024)
#   BENCH_FILES    files in the listed folder (default 100000)
#   BENCH_ROUNDS   rounds per case (default 5)
#   BENCH_PIN      1 (default): sshd on the first CPU, both clients on the others
#   BENCH_ONLY     run only the cases whose name holds this text
#   BENCH_CFTP     another build of bench/cftp to run as ours (e.g. one against another libssh2)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench-lib.sh
source scripts/local-job-lib.sh
mib=${BENCH_MIB:-1024}
rounds=${BENCH_ROUNDS:-5}
files=${BENCH_FILES:-100000}

bash scripts/install-deps.sh
bash scripts/sftp-test-user.sh
. scripts/packages-lib.sh
install_missing time
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
cftp=${BENCH_CFTP:-$PWD/build-bench/bench/cftp}
key=/var/lib/zanth-test/sftp/id_ed25519

# Room for the file six times over: the original, the server's copy, two uploads, two downloads.
bench_scratch "$mib" 6
bench_placement
root=$scratch/sftp-root
install -d -o zanth-sftp -g zanth-sftp "$root"
echo "preparing $mib MiB in $scratch ..."
head -c $((mib * 1024 * 1024)) /dev/urandom > "$scratch/big.bin"
install -o zanth-sftp -m 0644 "$scratch/big.bin" "$root/big.bin"
mkdir "$root/many"
(cd "$root/many" && seq -f "export-%06g.csv" "$files" | xargs touch)

mkdir -p "$scratch/sshd"
ssh-keygen -q -t ed25519 -N '' -f "$scratch/sshd/host_ed25519"
fingerprint=$(ssh-keygen -l -f "$scratch/sshd/host_ed25519.pub" | cut -d' ' -f2)
port=$(free_port)
write_test_sshd_config "$scratch/sshd/sshd_config" "$port" "$scratch/sshd/host_ed25519"
mkdir -p /run/sshd
"${server[@]}" /usr/sbin/sshd -D -e -f "$scratch/sshd/sshd_config" -E "$scratch/sshd/log" &
sshd_pid=$!
cleanup() {
  kill "$sshd_pid" 2>/dev/null || true
  sleep 0.2
  bench_remove_scratch
}
trap cleanup EXIT
echo "[127.0.0.1]:$port $(cut -d' ' -f1-2 "$scratch/sshd/host_ed25519.pub")" > "$scratch/known_hosts"
printf 'put %s %s\n' "$scratch/big.bin" "$root/up-sftp.bin" > "$scratch/put.batch"
printf 'get %s %s\n' "$root/big.bin" "$scratch/got-sftp.bin" > "$scratch/get.batch"
printf 'ls -l %s\n' "$root/many" > "$scratch/list.batch"
sleep 0.5

# Every download goes to a file that is not there yet, on both sides (cFTP keeps an existing
# one whole until the new one is).
fresh='"sh", "-c", "rm -f \"$0\"; exec \"$@\""'
ssh_options='"-q", "-i", "'$key'", "-P", "'$port'", "-o", "UserKnownHostsFile='$scratch/known_hosts'", "-o", "StrictHostKeyChecking=yes", "-o", "BatchMode=yes"'
ours='"'$cftp'", "--sftp", "'$fingerprint'", "'$key'"'
s="127.0.0.1:$port"
cat > "$scratch/cases.json" <<JSON
[
 {"name": "SFTP one-call put, $mib MiB", "goal": 1.0, "labels": ["cFTP", "sftp -b"],
  "ours": [$client$ours, "put", "$s", "zanth-sftp", "", "$scratch/big.bin", "$root/up-cftp.bin"],
  "theirs": [$client"sftp", $ssh_options, "-b", "$scratch/put.batch", "zanth-sftp@127.0.0.1"]},
 {"name": "SFTP one-call get, $mib MiB", "goal": 1.0, "labels": ["cFTP", "sftp -b"],
  "ours": [$client$fresh, "$scratch/got-cftp.bin", $ours, "get", "$s", "zanth-sftp", "", "$root/big.bin", "$scratch/got-cftp.bin"],
  "theirs": [$client$fresh, "$scratch/got-sftp.bin", "sftp", $ssh_options, "-b", "$scratch/get.batch", "zanth-sftp@127.0.0.1"]},
 {"name": "SFTP listing, $files files", "goal": 1.0, "labels": ["cFTP", "sftp -b"],
  "ours": [$client$ours, "list", "$s", "zanth-sftp", "", "$root/many", "*"],
  "theirs": [$client"sftp", $ssh_options, "-b", "$scratch/list.batch", "zanth-sftp@127.0.0.1"]}
]
JSON
/usr/bin/python3 bench/compare.py "$scratch/cases.json" "$rounds"

for f in "$scratch/got-cftp.bin" "$root/up-cftp.bin"; do
  [ ! -e "$f" ] || cmp -s "$scratch/big.bin" "$f" || echo "$f differs"
done
