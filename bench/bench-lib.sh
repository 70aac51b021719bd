# Shared by the benchmarks (source it from bash): a scratch folder in memory and where the
# processes run. The functions set the variables they name.

# bench_scratch MIB COPIES: a tmpfs of its own with huge pages (first touches of fresh small
# pages are slow and erratic on a virtual machine), else a folder of /dev/shm, with room for
# COPIES files of MIB MiB. Sets: scratch, mounted (1 when a tmpfs was mounted).
bench_scratch() {
  local mib=$1 copies=$2
  scratch=$(mktemp -d /tmp/zanth-bench-XXXXXX)
  if mount -t tmpfs -o size=$((mib * copies + 1024))M,huge=always tmpfs "$scratch" 2>/dev/null; then
    mounted=1
  else
    mounted=0
    if [ "$(df --output=avail -k /dev/shm | tail -1)" -lt $(( (mib * copies + 512) * 1024 )) ]; then
      echo "not enough room on /dev/shm for $mib MiB files $copies times over" >&2; exit 1
    fi
    rmdir "$scratch"
    scratch=$(mktemp -d /dev/shm/zanth-bench-XXXXXX)
  fi
  chmod 755 "$scratch"
}

bench_remove_scratch() {
  if [ "$mounted" = 1 ]; then umount "$scratch" && rmdir "$scratch"; else rm -rf "$scratch"; fi
}

# bench_placement: a real server never shares the client's CPU. Left to the scheduler on a
# small machine, a server often would, and where each process lands would decide much of a
# round. With BENCH_PIN=1 (the default) on two or more CPUs, servers run on the first CPU the
# benchmark may use, clients on the others (so that `taskset -c 5,13 bash bench/...` keeps the
# whole run on the two CPUs it names). Sets: server (a command prefix, an array), client (the
# same as JSON, with a trailing comma, for compare.py's cases).
bench_placement() {
  local cpus
  read -r -a cpus < <(/usr/bin/python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
  server=()
  client=''
  if [ "${BENCH_PIN:-1}" = 1 ] && [ "${#cpus[@]}" -ge 2 ]; then
    server=(taskset -c "${cpus[0]}")
    client='"taskset", "-c", "'"$(IFS=,; echo "${cpus[*]:1}")"'", '
  fi
}

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
