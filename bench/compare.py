"""Runs pairs of commands side by side and prints medians, spread and peak memory.

Each case runs both commands once to warm up (not counted: the first touch of fresh memory
pages is slow on a virtual machine), then ROUNDS times, interleaved, the order alternating
from round to round. Both are started the same way, through GNU time (timed here from the start to the
wait); GNU time reports each command's peak memory and user CPU time (a process forked from
this Python would count Python's own memory as its peak).

  compare.py CASES.json ROUNDS [MEDIANS.json]

BENCH_ONLY in the environment keeps only the cases whose name holds that text.

CASES.json: [{"name": ..., "goal": 1.0, "ours": [argv], "theirs": [argv]}, ...]; the case
may name its sides ("labels": ["job 1 MiB", "job 0 B"]), else they are cFTP and curl.
MEDIANS.json, when given, receives {name: [our median, their median]} in milliseconds.

The goal is checked on the ratio of the medians. The median of each round's own ratio
("paired") is printed beside it: a server whose speed drifts from minute to minute (vsftpd's
listing does) moves both runs of a round alike, so it shows what the client itself costs.
"""
import json
import os
import tempfile
import statistics
import subprocess
import sys
import time


def run(argv):
    with tempfile.NamedTemporaryFile(mode="r") as peak:
        start = time.perf_counter()
        process = subprocess.run(["/usr/bin/time", "-f", "%M %U", "-o", peak.name] + argv,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if process.returncode != 0:
            raise SystemExit("failed (%d): %s\n%s" % (process.returncode, " ".join(argv),
                                                      process.stderr.decode(errors="replace")))
        memory, user = peak.read().split()[-2:]
        return elapsed * 1000.0, int(memory) / 1024.0, float(user)


def spread(values):
    return " %.0f ms (%.0f-%.0f)" % (statistics.median(values), min(values), max(values))


def main():
    cases = [c for c in json.load(open(sys.argv[1])) if os.environ.get("BENCH_ONLY", "") in c["name"]]
    rounds = int(sys.argv[2])
    print("%d interleaved rounds per case; median (min-max); peak memory is the largest of the rounds; CPU is the "
          "median user time" % rounds)
    print("%-34s %-30s %-30s %6s %6s %5s %9s %9s %8s %8s" % ("case", "ours", "theirs", "ratio", "paired", "goal",
                                                             "ours MiB", "their MiB", "ours CPU", "their CPU"))
    medians = {}
    for case in cases:
        ours, theirs, ours_mem, theirs_mem, ours_cpu, theirs_cpu = [], [], [], [], [], []
        run(case["ours"])
        run(case["theirs"])
        for i in range(rounds):
            order = [("ours", ours, ours_mem, ours_cpu), ("theirs", theirs, theirs_mem, theirs_cpu)]
            if i % 2:
                order.reverse()
            for key, times, memory, cpu in order:
                ms, mib, user = run(case[key])
                times.append(ms)
                memory.append(mib)
                cpu.append(user)
        ratio = statistics.median(ours) / statistics.median(theirs)
        paired = statistics.median(o / t for o, t in zip(ours, theirs))
        medians[case["name"]] = [statistics.median(ours), statistics.median(theirs)]
        labels = case.get("labels", ["cFTP", "curl"])
        goal = case.get("goal")
        verdict = "" if goal is None or ratio <= goal else "  MISSED"
        print("%-34s %-30s %-30s %6.2f %6.2f %5s %9.1f %9.1f %7.2fs %7.2fs%s" % (
            case["name"], labels[0] + spread(ours), labels[1] + spread(theirs), ratio, paired,
            "" if goal is None else "%.2f" % goal, max(ours_mem), max(theirs_mem), statistics.median(ours_cpu),
            statistics.median(theirs_cpu), verdict))
        sys.stdout.flush()
    if len(sys.argv) > 3:
        json.dump(medians, open(sys.argv[3], "w"))


if __name__ == "__main__":
    main()
