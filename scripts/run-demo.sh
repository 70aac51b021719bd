#!/usr/bin/env bash
# Runs the job once on an embedded default: a local FTP server on loopback over a scratch
# folder, a parameter file for key 3, the job started with "|3". Shows the log file and
# proves the uploaded copy equals the local file.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/local-job-lib.sh

bash scripts/install-deps.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zanth-demo-XXXXXX")
mkdir -p "$scratch/ftp-root/inbox" "$scratch/logs"
build_job "$scratch"
start_local_server "$scratch/ftp-root" "demo:demo-password"
echo "local FTP server on 127.0.0.1:$server_port over $scratch/ftp-root"

head -c 1048576 /dev/urandom > "$scratch/export.csv"
write_parameter_file 3 "[Z=2][S=127.0.0.1:$server_port][U=demo][P=demo-password][C=1][D=\\inbox\\][F=$scratch/export.csv][L=$scratch/logs/Upload_]"

set +e
"$job" "|3"
status=$?
set -e
stop_local_server
echo "job exit status: $status"
echo "--- log file: $(ls "$scratch"/logs/*.log)"
tr -d '\r' < "$scratch"/logs/*.log
echo "---"
if [ -e "$(dirname "$job")/Zanth_Tools_Data_Upload_3.txt" ]; then
  echo "the parameter file was not deleted"; exit 1
fi
local_sum=$(sha256sum < "$scratch/export.csv" | cut -d' ' -f1)
remote_sum=$(sha256sum < "$scratch/ftp-root/inbox/export.csv" | cut -d' ' -f1)
echo "local  sha256 $local_sum"
echo "remote sha256 $remote_sum"
if [ "$status" -eq 0 ] && [ "$local_sum" = "$remote_sum" ]; then
  echo "the uploaded copy equals the local file"
else
  echo "upload failed"; exit 1
fi
