# Shared by the demo and the benchmarks: a local FTP server and a job folder.
# Source it from bash; the functions set the variables they name.

# build_job: configures and builds the job (Release-like), installs it into $1/job.
# Sets: job (the executable's path).
build_job() {
  local scratch=$1
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target Zanth_Production_Upload >/dev/null
  # The job looks for its parameter file beside its executable: a folder of its own.
  cmake --install build --prefix "$scratch/job" >/dev/null
  job="$scratch/job/bin/Zanth_Production_Upload"
}

# start_local_server ROOT USER:PASSWORD: a pyftpdlib server on 127.0.0.1 that runs until
# stop_local_server closes its standard input. Sets: server_port, server_pid.
start_local_server() {
  coproc LOCAL_FTP { /usr/bin/python3 scripts/local_ftp_server.py --root "$1" --user "$2:elradfmwMT"; }
  server_pid=$LOCAL_FTP_PID
  trap 'kill "$server_pid" 2>/dev/null || true' EXIT
  read -r _ server_port <&"${LOCAL_FTP[0]}"
}

stop_local_server() {
  exec {LOCAL_FTP[1]}>&-
  wait "$server_pid" 2>/dev/null || true
}

# write_parameter_file KEY TAGS: the first line of the parameter file of KEY beside the job.
write_parameter_file() {
  printf '%s\r\n' "$2" > "$(dirname "$job")/Zanth_Tools_Data_Upload_$1.txt"
}
