# Shared by the demo, the benchmarks, the Debian package's test and the Windows job's end-to-end
# run: the job in a folder of its own, local FTP and SSH servers, test certificates.
# Source it from bash; the functions set the variables they name.

# build_job: configures and builds the job (the release preset), installs it into $1/job.
# Sets: job (the executable's path).
build_job() {
  local scratch=$1
  cmake --preset release >/dev/null
  cmake --build --preset release --target Zanth_Production_Upload >/dev/null
  # The job looks for its parameter file beside its executable: a folder of its own.
  cmake --install build --prefix "$scratch/job" >/dev/null
  job="$scratch/job/bin/Zanth_Production_Upload"
}

# start_local_server ROOT USER:PASSWORD [OPTION...]: a pyftpdlib server on 127.0.0.1 that
# runs until stop_local_server closes its standard input; the options go to
# scripts/local_ftp_server.py (--user, --tls ...). Sets: server_port, server_pid.
start_local_server() {
  local root=$1 user=$2
  shift 2
  coproc LOCAL_FTP { /usr/bin/python3 scripts/local_ftp_server.py --root "$root" --user "$user:elradfmwMT" "$@"; }
  server_pid=$LOCAL_FTP_PID
  trap 'kill "$server_pid" 2>/dev/null || true' EXIT
  read -r _ server_port <&"${LOCAL_FTP[0]}"
}

stop_local_server() {
  exec {LOCAL_FTP[1]}>&-
  wait "$server_pid" 2>/dev/null || true
}

# make_test_certificates DIR: an authority made for the run (ca.pem), a server certificate it
# signs for 127.0.0.1 (server.pem, server.key), one for another host with the same key
# (elsewhere.pem), and a second authority that signed neither (other-ca.pem). P-256 keys; and
# one for 127.0.0.1 on a key too weak to accept (weak.pem, weak.key: RSA-1024).
make_test_certificates() {
  local dir=$1 ca
  mkdir -p "$dir"
  for ca in ca other-ca; do
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=zanth-$ca" \
      -keyout "$dir/$ca.key" -out "$dir/$ca.pem" 2>/dev/null
  done
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' > "$dir/here.ext"
  printf 'subjectAltName=DNS:elsewhere.example\n' > "$dir/elsewhere.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/here.ext" -out "$dir/server.pem" 2>/dev/null
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/elsewhere.ext" -out "$dir/elsewhere.pem" 2>/dev/null
  openssl req -newkey rsa:1024 -nodes -subj /CN=127.0.0.1 -keyout "$dir/weak.key" -out "$dir/weak.csr" 2>/dev/null
  openssl x509 -req -in "$dir/weak.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/here.ext" -out "$dir/weak.pem" 2>/dev/null
}

# write_parameter_file KEY TAGS: the first line of the parameter file of KEY beside the job.
write_parameter_file() {
  printf '%s\r\n' "$2" > "$(dirname "$job")/Zanth_Tools_Data_Upload_$1.txt"
}

# write_test_sshd_config FILE PORT HOST_KEY: an sshd of its own on 127.0.0.1:PORT for the test
# user alone (password or its authorized key), SFTP inside sshd.
write_test_sshd_config() {
  cat > "$1" <<CONFIG
Port $2
ListenAddress 127.0.0.1
HostKey $3
PidFile none
UsePAM no
StrictModes no
AllowUsers zanth-sftp
PasswordAuthentication yes
PubkeyAuthentication yes
AuthorizedKeysFile /var/lib/zanth-test/sftp/authorized_keys
Subsystem sftp internal-sftp
LogLevel ERROR
CONFIG
}

# start_test_sshd DIR: OpenSSH's sshd on a free port of 127.0.0.1 (host keys made in DIR,
# SFTP inside sshd) for the test user of scripts/sftp-test-user.sh, with a folder of its own
# in that user's home. Needs root. Sets: sshd_port, sshd_pid, sshd_fingerprint (of its
# ED25519 key), sshd_folder (the folder's name in the home, where a login starts), sshd_path
# (the folder's full path). stop_test_sshd ends it and removes the folder.
start_test_sshd() {
  local dir=$1 home
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_ed25519"
  sshd_fingerprint=$(ssh-keygen -l -f "$dir/host_ed25519.pub" | cut -d' ' -f2)
  sshd_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  home=$(getent passwd zanth-sftp | cut -d: -f6)
  sshd_folder=e2e-$$
  install -d -o zanth-sftp -g zanth-sftp "$home/$sshd_folder"
  sshd_path=$home/$sshd_folder
  write_test_sshd_config "$dir/sshd_config" "$sshd_port" "$dir/host_ed25519"
  mkdir -p /run/sshd
  /usr/sbin/sshd -D -e -f "$dir/sshd_config" -E "$dir/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$sshd_port") 2>/dev/null && return 0; sleep 0.05; done
  echo "sshd did not start: $(cat "$dir/sshd.log")" >&2
  return 1
}

stop_test_sshd() {
  kill "$sshd_pid" 2>/dev/null || true
  rm -rf "$sshd_path"
}
