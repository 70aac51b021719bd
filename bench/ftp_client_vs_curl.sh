#!/usr/bin/env bash
# Benchmark (run by hand): cFTP against curl on the same loopback servers, each side a
# separate process started the same way (bench/cftp does one operation per run), rounds
# interleaved, medians with spread and the peak memory of both. Servers: vsftpd (LIST only)
# and pyftpdlib (MLSD); files on tmpfs. Runs on a fresh machine after the README's test
# command (it installs vsftpd and curl; vsftpd wants root).
#
#   BENCH_MIB      size of the big file in MiB (default 1024)
#   BENCH_FILES    entries of the listed folder (default 100000, names like file-0000001.csv)
#   BENCH_ROUNDS   rounds per case (default 5)
#   BENCH_PIN      1 (default): on two or more CPUs, the servers run on the first and both
#                  clients on the others; 0 leaves every process where the scheduler puts it
#   BENCH_ONLY     run only the cases whose name holds this text (e.g. FTPS)
#
# The FTPS rows run against a second vsftpd that requires explicit TLS (capped at TLS 1.2,
# data connections resuming the control session), with a certificate for 127.0.0.1 made for
# the run; both sides trust only that certificate's authority.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench-lib.sh
mib=${BENCH_MIB:-1024}
files=${BENCH_FILES:-100000}
rounds=${BENCH_ROUNDS:-5}

bash scripts/install-deps.sh
for p in vsftpd curl time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p"
done
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
cftp=$PWD/build-bench/bench/cftp

# In memory, so that the disk is not what is measured: room for the big file nine times over
# (seven copies, a one-call get's temporary file, and some).
bench_scratch "$mib" 9
root="$scratch/ftp-root"
mkdir -p "$root/pub/many" /var/run/vsftpd/empty
chown root:root "$root" && chmod 755 "$root"
# vsftpd serves anonymous logins as a system user whose home it enters first.
id zanth-bench >/dev/null 2>&1 ||
  useradd --system --no-create-home --home-dir /var/run/vsftpd/empty --shell /usr/sbin/nologin zanth-bench
echo "preparing $mib MiB and $files files in $scratch ..."
head -c $((mib * 1024 * 1024)) /dev/urandom > "$scratch/big.bin"
cp "$scratch/big.bin" "$root/pub/big.bin"
(cd "$root/pub/many" && seq -f 'file-%07g.csv' 1 "$files" | xargs touch)
chown -R zanth-bench "$root/pub"

vport=$(free_port)
cat > "$scratch/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$vport
background=NO
anonymous_enable=YES
no_anon_password=YES
ftp_username=zanth-bench
anon_root=$root
anon_upload_enable=YES
anon_other_write_enable=YES
anon_umask=022
write_enable=YES
local_enable=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=NO
pasv_enable=YES
pasv_min_port=41000
pasv_max_port=41999
secure_chroot_dir=/var/run/vsftpd/empty
CONF
# The same server requiring TLS: its own port and configuration, a certificate made here.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=bench-authority \
  -keyout "$scratch/ca.key" -out "$scratch/ca.pem" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 -keyout "$scratch/server.key" \
  -out "$scratch/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > "$scratch/server.ext"
openssl x509 -req -in "$scratch/server.csr" -CA "$scratch/ca.pem" -CAkey "$scratch/ca.key" -CAcreateserial -days 2 \
  -out "$scratch/server.pem" -extfile "$scratch/server.ext" 2>/dev/null
tport=$(free_port)
sed -e "s/^listen_port=.*/listen_port=$tport/" -e "s/^pasv_min_port=.*/pasv_min_port=42000/" \
  -e "s/^pasv_max_port=.*/pasv_max_port=42999/" "$scratch/vsftpd.conf" > "$scratch/vsftpd-tls.conf"
cat >> "$scratch/vsftpd-tls.conf" <<CONF
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$scratch/server.pem
rsa_private_key_file=$scratch/server.key
CONF
# vsftpd 3.0.3 loses uploads over TLS 1.3: it is capped at TLS 1.2, as in the tests.
printf 'openssl_conf = default_conf\n[default_conf]\nssl_conf = ssl_sect\n[ssl_sect]\nsystem_default = tls12\n[tls12]\nMaxProtocol = TLSv1.2\n' \
  > "$scratch/openssl-tls12.cnf"

bench_placement
"${server[@]}" /usr/sbin/vsftpd "$scratch/vsftpd.conf" &
vsftpd_pid=$!
OPENSSL_CONF="$scratch/openssl-tls12.cnf" "${server[@]}" /usr/sbin/vsftpd "$scratch/vsftpd-tls.conf" &
vsftpd_tls_pid=$!
coproc PYFTPD { "${server[@]}" /usr/bin/python3 scripts/local_ftp_server.py --root "$root/pub" --user "bench:bench:elradfmwMT"; }
read -r _ pport <&"${PYFTPD[0]}"
cleanup() {
  kill "$vsftpd_pid" "$vsftpd_tls_pid" "$PYFTPD_PID" 2>/dev/null || true
  sleep 0.2
  bench_remove_scratch
}
trap cleanup EXIT
sleep 0.5

# Every download goes to a file that is not there yet, on both sides. Over an existing file
# cFTP keeps the old one whole until the new one is (a second copy's worth of fresh memory,
# slow to touch here), while curl overwrites in place: different work, not a faster client.
fresh='"sh", "-c", "rm -f \"$0\"; exec \"$@\""'
v="127.0.0.1:$vport"
p="127.0.0.1:$pport"
t="127.0.0.1:$tport"
ca="$scratch/ca.pem"
cat > "$scratch/cases.json" <<JSON
[
 {"name": "one-call put, $mib MiB", "goal": 1.0,
  "ours": [$client"$cftp", "put", "$v", "anonymous", "", "$scratch/big.bin", "pub/up-cftp.bin"],
  "theirs": [$client"curl", "-sS", "--user", "anonymous:", "-T", "$scratch/big.bin", "ftp://$v/pub/up-curl.bin"]},
 {"name": "one-call get, $mib MiB", "goal": 1.0,
  "ours": [$client$fresh, "$scratch/got-cftp.bin", "$cftp", "get", "$v", "anonymous", "", "pub/big.bin", "$scratch/got-cftp.bin"],
  "theirs": [$client$fresh, "$scratch/got-curl.bin", "curl", "-sS", "--user", "anonymous:", "-o", "$scratch/got-curl.bin", "ftp://$v/pub/big.bin"]},
 {"name": "chunked get (256-byte reads)", "goal": 1.0,
  "ours": [$client$fresh, "$scratch/chunked-cftp.bin", "$cftp", "chunked-get", "$v", "anonymous", "", "pub/big.bin", "$scratch/chunked-cftp.bin"],
  "theirs": [$client$fresh, "$scratch/got-curl.bin", "curl", "-sS", "--user", "anonymous:", "-o", "$scratch/got-curl.bin", "ftp://$v/pub/big.bin"]},
 {"name": "listing, $files entries, LIST", "goal": 1.0,
  "ours": [$client"$cftp", "list", "$v", "anonymous", "", "pub/many", "*"],
  "theirs": [$client"curl", "-sS", "--user", "anonymous:", "-o", "/dev/null", "ftp://$v/pub/many/"]},
 {"name": "listing, $files entries, MLSD", "goal": 1.0,
  "ours": [$client"$cftp", "list", "$p", "bench", "bench", "many", "*"],
  "theirs": [$client"curl", "-sS", "--user", "bench:bench", "-o", "/dev/null", "ftp://$p/many/"]},
 {"name": "FTPS session set-up", "goal": 1.0,
  "ours": [$client"$cftp", "--tls", "$ca", "cwd", "$t", "anonymous", "", "pub"],
  "theirs": [$client"curl", "-sS", "--ssl-reqd", "--cacert", "$ca", "--user", "anonymous:", "-I", "ftp://$t/pub/"]},
 {"name": "FTPS one-call put, $mib MiB", "goal": 1.0,
  "ours": [$client"$cftp", "--tls", "$ca", "put", "$t", "anonymous", "", "$scratch/big.bin", "pub/up-tls-cftp.bin"],
  "theirs": [$client"curl", "-sS", "--ssl-reqd", "--cacert", "$ca", "--user", "anonymous:", "-T", "$scratch/big.bin", "ftp://$t/pub/up-tls-curl.bin"]},
 {"name": "FTPS one-call get, $mib MiB", "goal": 1.0,
  "ours": [$client$fresh, "$scratch/got-cftp.bin", "$cftp", "--tls", "$ca", "get", "$t", "anonymous", "", "pub/big.bin", "$scratch/got-cftp.bin"],
  "theirs": [$client$fresh, "$scratch/got-curl.bin", "curl", "-sS", "--ssl-reqd", "--cacert", "$ca", "--user", "anonymous:", "-o", "$scratch/got-curl.bin", "ftp://$t/pub/big.bin"]}
]
JSON
/usr/bin/python3 bench/compare.py "$scratch/cases.json" "$rounds"

for f in got-cftp.bin chunked-cftp.bin; do
  [ ! -e "$scratch/$f" ] || cmp -s "$scratch/big.bin" "$scratch/$f" || echo "$f differs"
done
for f in up-cftp.bin up-tls-cftp.bin; do
  [ ! -e "$root/pub/$f" ] || cmp -s "$scratch/big.bin" "$root/pub/$f" || echo "$f differs"
done
if [[ "listing" == *"${BENCH_ONLY:-}"* ]]; then
  count=$("$cftp" list "$v" anonymous "" pub/many "*")
  [ "$count" = "$files" ] || echo "the listing had $count entries, not $files"
fi
