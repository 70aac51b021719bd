#!/usr/bin/env bash
# Benchmark (run by hand): cFTP's one-call and chunked transfers of 1 GiB and its listing of
# 100,000 files, side by side with curl against the same vsftpd on a loopback port (a fast
# C server, so that the server is not what is measured). Needs root for vsftpd.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
for p in vsftpd curl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p"
done
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANTH_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target ftp_client_bench

# In memory when there is room (about 8 GiB), so that the disk is not what is measured.
base=/tmp
if [ "$(df --output=avail -k /dev/shm 2>/dev/null | tail -1)" -gt $((9 * 1024 * 1024)) ] 2>/dev/null; then
  base=/dev/shm
fi
scratch=$(mktemp -d "$base/zanth-bench-XXXXXX")
chmod 755 "$scratch"
root="$scratch/ftp-root"
mkdir -p "$root/pub/many" /var/run/vsftpd/empty
chmod 755 "$root" && chown root:root "$root"
chown ftp:ftp "$root/pub" "$root/pub/many"
echo "preparing files in $scratch ..."
head -c $((10 * 1024 * 1024)) /dev/urandom > "$scratch/small.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$scratch/big.bin"
cp "$scratch/small.bin" "$scratch/big.bin" "$root/pub/"
(cd "$root/pub/many" && seq -f 'file-%06g.csv' 1 100000 | xargs touch)
chown -R ftp:ftp "$root/pub"

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$scratch/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$root
anon_upload_enable=YES
anon_other_write_enable=YES
anon_umask=022
write_enable=YES
local_enable=NO
seccomp_sandbox=NO
xferlog_enable=NO
pasv_enable=YES
secure_chroot_dir=/var/run/vsftpd/empty
CONF
/usr/sbin/vsftpd "$scratch/vsftpd.conf" &
vsftpd_pid=$!
trap 'kill $vsftpd_pid 2>/dev/null || true; rm -rf "$scratch"' EXIT
sleep 0.5

./build-bench/bench/ftp_client_bench "127.0.0.1:$port" "$scratch"
for f in small big; do
  cmp -s "$scratch/$f.bin" "$scratch/got-$f.bin" || echo "got-$f.bin differs"
  cmp -s "$scratch/$f.bin" "$root/pub/up-$f.bin" || echo "up-$f.bin differs"
done
cmp -s "$scratch/big.bin" "$scratch/chunked-big.bin" || echo "chunked-big.bin differs"
