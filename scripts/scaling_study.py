#!/usr/bin/env python3
"""How --starts and --bootstrap scale with the cores.

For each of the largest real tables (examples/anaesthetists: 4 raters of 4
levels, 256 cells; examples/pathologists: 7 raters, 128 cells) and each
workload (--starts 64; --bootstrap 200; --starts 8 --bootstrap 100) it
measures, in rounds that interleave them so that the load of a shared
machine falls on all alike:

  T1    one run on one thread (--jobs 1)
  TN    one run on N threads (--jobs N)
  TIND  N independent runs on one thread each, started together: the wall
        time until the last has ended

and reports the speed-up T1 / TN, the parallel efficiency T1 / (N TN), the
machine's own limit T1 / TIND (what N independent single-threaded runs
reach side by side: memory bandwidth, shared caches, turbo and whatever
else runs on the machine limit them, not the program), and the ratio of
the two, TIND / (N TN): 100 % means the threads of one run scale as well as
the machine lets. Each figure is the median of the rounds; the CPU time of
the N-thread run (user + system) shows what the threads cost beside it.

Every run works in a copy of the example's folder of its own, so that the
runs write nothing over each other.

Usage: scripts/scaling_study.py [-j N] [--rounds 3] [--rpse build/rpse [OLD ...]]
                                [--examples anaesthetists pathologists]
                                [--workloads starts bootstrap both]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

WORKLOADS = {
    "starts": ["--starts", "64"],
    "bootstrap": ["--bootstrap", "200"],
    "both": ["--starts", "8", "--bootstrap", "100"],
}


def lay(work, example, tag):
    folder = os.path.join(work, f"{example}-{tag}")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(ROOT, "examples", example), folder)
    return folder


def start(rpse, folder, args, jobs):
    return subprocess.Popen([rpse, "-C", folder, "--quiet", "--jobs", str(jobs)] + args,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_all(procs):
    """Waits for every process; returns the CPU seconds (user + system) of all."""
    cpu = 0.0
    for p in procs:
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode not in (0, 2):
            sys.exit(f"rpse ended with status {p.returncode}")
        cpu += usage.ru_utime + usage.ru_stime
    return cpu


def timed(rpse, folders, args, jobs):
    """Wall and CPU seconds of one run per folder, all started together."""
    began = time.monotonic()
    procs = [start(rpse, f, args, jobs) for f in folders]
    cpu = wait_all(procs)
    return time.monotonic() - began, cpu


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-j", dest="threads", type=int,
                    default=int(os.environ.get("JOBS", "0") or 0),
                    help="threads N (default: $JOBS, else the cores)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--rpse", nargs="+", default=[os.path.join(ROOT, "build", "rpse")],
                    help="one or more builds, measured in turns within each round")
    ap.add_argument("--examples", nargs="+", default=["anaesthetists", "pathologists"])
    ap.add_argument("--workloads", nargs="+", choices=sorted(WORKLOADS),
                    default=["starts", "bootstrap", "both"])
    a = ap.parse_args()
    n = a.threads if a.threads > 0 else (os.cpu_count() or 1)
    rpse = [os.path.abspath(r) for r in a.rpse]
    work = tempfile.mkdtemp(prefix="rpse-scaling-")
    print(f"{n} threads; {a.rounds} rounds, medians; the ratio is the median of the rounds' ratios")
    print(f"{'build':12s} {'table':14s} {'workload':34s} {'T1':>7s} {'TN':>7s} {'TIND':>7s} "
          f"{'speed-up':>8s} {'eff.':>6s} {'limit':>6s} {'ratio':>6s} {'CPU TN':>7s}")
    try:
        for example in a.examples:
            for w in a.workloads:
                args = WORKLOADS[w]
                one = lay(work, example, "one")
                many = lay(work, example, "many")
                side = [lay(work, example, f"side{k}") for k in range(n)]
                runs = {r: ([], [], [], [], []) for r in rpse}
                # The builds take turns within each round, so that a change
                # of the machine's load falls on all of them alike.
                for _ in range(a.rounds):
                    for r in rpse:
                        t1, tn, tind, cpun, ratio = runs[r]
                        t1.append(timed(r, [one], args, 1)[0])
                        wall, cpu = timed(r, [many], args, n)
                        tn.append(wall)
                        cpun.append(cpu)
                        tind.append(timed(r, side, args, 1)[0])
                        ratio.append(tind[-1] / (n * wall))
                for r in rpse:
                    t1, tn, tind, cpun, ratio = runs[r]
                    T1, TN, TIND = (statistics.median(v) for v in (t1, tn, tind))
                    speedup = T1 / TN
                    eff, limit = speedup / n, T1 / TIND
                    name = os.path.basename(os.path.dirname(os.path.dirname(r))) \
                        if os.path.basename(r) == "rpse" else os.path.basename(r)
                    print(f"{name[:12]:12s} {example:14s} {' '.join(args):34s} {T1:7.3f} {TN:7.3f} "
                          f"{TIND:7.3f} {speedup:8.2f} {100 * eff:5.1f}% {100 * limit:5.1f}% "
                          f"{100 * statistics.median(ratio):5.1f}% {statistics.median(cpun):7.2f}",
                          flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
