#!/usr/bin/env python3
"""Does --starts 64 reach the best known optimum, also on a corner of the box?

1. The real data sets (the examples, each with its control file's grid, and
   the pathologists also at 51 latent levels): `--starts 64` with two seeds,
   its best G2 against the best known optimum, and its wall time.
2. Tables simulated from models whose best fit lies on faces and corners of
   the parameter box (a tiny class, a standard deviation on its lower bound,
   a slope on its upper bound): the best known optimum is the lowest G2 of a
   search from the true parameters, of `--starts 512` and of the reference
   build's `--starts 512`; then `--starts 64` of both builds with two seeds.

Usage: scripts/corner_study.py [--rpse build/rpse] [--reference other/rpse]
                               [--seeds 20261222,1] [-j N] [--tables 2]
                               [--part 1,2] [--only MODEL,...]
"""
import argparse
import os
import random
import shutil
import subprocess
import tempfile
import time

import budget_study as bs

HERE = os.path.dirname(os.path.abspath(__file__))


def default_jobs():
    """The number of jobs: JOBS from the environment, else every core."""
    return int(os.environ.get("JOBS") or os.cpu_count() or 1)

# Best known optima of the real sets (to 4 decimals): the anaesthetists'
# from a wide search outside this program, the others from the widest
# searches of this one (--starts 1024 and the runs of both seeds below).
REAL = [
    ("anaesthetists", None, 47.20),
    ("neurologists", None, 4.8792),
    ("neurosis", None, 9.1757),
    ("pathologists", None, 21.7950),
    ("pathologists", 51, None),
]

# Corner models: name, items, levels, cases, latent (HDIFF, SD1, SD2, PREV),
# slopes, held positions, grid.
CORNERS = [
    ("three-five-tiny-class", 3, 5, 1000, (1.5, 1.0, 0.5, 0.999), [10.0, 2.0, 1.5], [2], 21),
    ("three-five-small-class", 3, 5, 500, (2.0, 1.0, 0.5, 0.995), [2.0, 10.0, 1.2], [2], 21),
    ("five-dichotomous-corner", 5, 2, 1000, (1.5, 1.0, 0.5, 0.99), [10.0, 1.5, 2.0, 1.0, 2.5],
     [2], 31),
    ("four-four-wide-small", 4, 4, 500, (2.0, 0.5, 5.0, 0.02), [10.0, 2.0, 1.5, 1.0], [], 31),
    ("three-five-tiny-class-51", 3, 5, 300, (1.5, 1.0, 0.5, 0.999), [2.0, 10.0, 1.2], [2], 51),
    ("three-five-nothing-held", 3, 5, 1000, (2.0, 1.0, 0.5, 0.995), [1.5, 2.5, 10.0], [], 31),
]


def best(rpse, folder, args):
    started = time.time()
    bs.run(rpse, folder, args)
    took = time.time() - started
    return bs.result(folder)["fit"]["g2"], took


def real_sets(rpse, work, seeds, jobs):
    print("data set        grid  best known   " + "   ".join(f"seed {s:>9s}" for s in seeds)
          + "   wall time (s)")
    for name, grid, known in REAL:
        folder = os.path.join(work, f"{name}-{grid}")
        shutil.copytree(os.path.join(bs.EXAMPLES, name), folder)
        if grid:
            bs.set_line(folder, 4, grid)
        with open(os.path.join(folder, "INPUT.RPS")) as f:
            nlev = int(f.read().splitlines()[4][:4])
        g2s, times = [], []
        for seed in seeds:
            g2, took = best(rpse, folder, ["--starts", "64", "--seed", seed, "--jobs", str(jobs)])
            g2s.append(g2)
            times.append(took)
        if known is None:
            wide, _ = best(rpse, folder, ["--starts", "1024", "--jobs", str(jobs)])
            known = round(min(g2s + [wide]), 4)
        marks = ["%12.4f %s" % (g, "yes" if g <= known + 0.01 else "no ") for g in g2s]
        print(f"{name:15s} {nlev:4d} {known:11.4f}   " + "   ".join(marks)
              + "   " + " ".join(f"{t:.2f}" for t in times), flush=True)


def corner_tables(rpse, reference, work, seeds, jobs, tables, only):
    print("table                         cases  best known  truth-start   " +
          "  ".join(f"new/{s:>9s}  old/{s:>9s}" for s in seeds))
    reached = {"new": 0, "old": 0}
    count = 0
    for name, items, mc, n, latent, slopes, held, nlev in CORNERS:
        if only and name not in only:
            continue
        for k in range(tables):
            gen = random.Random(f"{name} {k}")
            folder = os.path.join(work, f"{name}-{k + 1}")
            os.makedirs(folder)
            truth = list(latent) + slopes + bs.thresholds(items, mc)
            with open(os.path.join(folder, "INPUT.RPS"), "w", newline="") as f:
                f.write(bs.control_text(name, nlev, items, mc, truth, held))
            bs.write_data(folder, [1] * mc ** items, mc)
            bs.write_data(folder, bs.simulate(bs.cell_probabilities(rpse, folder), n, gen), mc)
            from_truth, _ = best(rpse, folder, ["--max-evaluations", "1000000"])
            start = [1.0, 1.0, 1.0, 0.5] + [1.5] * items + bs.thresholds(items, mc, 0.8)
            with open(os.path.join(folder, "INPUT.RPS"), "w", newline="") as f:
                f.write(bs.control_text(name, nlev, items, mc, start, held))
            wide_new, _ = best(rpse, folder, ["--starts", "512", "--jobs", str(jobs)])
            wide_old, _ = best(reference, folder, ["--starts", "512", "--jobs", str(jobs)])
            known = min(from_truth, wide_new, wide_old)
            row = f"{name}-{k + 1:<6d}"[:29].ljust(29) + f" {n:5d} {known:11.4f} {from_truth:12.4f}  "
            for seed in seeds:
                for label, program in (("new", rpse), ("old", reference)):
                    g2, _ = best(program, folder, ["--starts", "64", "--seed", seed,
                                                   "--jobs", str(jobs)])
                    ok = g2 <= known + 0.01
                    reached[label] += ok
                    row += f" {g2:10.4f} {'yes' if ok else 'no '}"
                count += 1
            print(row, flush=True)
    print(f"--starts 64 reached the best known optimum: this build {reached['new']} of {count}, "
          f"the reference {reached['old']} of {count} (tables times seeds)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rpse", default=os.path.join(HERE, "..", "build", "rpse"))
    ap.add_argument("--reference", help="the build before (default: --rpse)")
    ap.add_argument("--seeds", default="20261222,1")
    ap.add_argument("-j", "--jobs", type=int, default=default_jobs(),
                    help="threads of the fits (default: JOBS, else every core)")
    ap.add_argument("--tables", type=int, default=2, help="tables drawn from each corner model")
    ap.add_argument("--part", default="1,2")
    ap.add_argument("--only", default="", help="corner models by name (default: all)")
    a = ap.parse_args()
    rpse = os.path.abspath(a.rpse)
    reference = os.path.abspath(a.reference) if a.reference else rpse
    seeds = a.seeds.split(",")
    work = tempfile.mkdtemp(prefix="rpse-corner-")
    if "1" in a.part.split(","):
        real_sets(rpse, work, seeds, a.jobs)
    if "2" in a.part.split(","):
        corner_tables(rpse, reference, work, seeds, a.jobs, a.tables,
                      [x for x in a.only.split(",") if x])
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
