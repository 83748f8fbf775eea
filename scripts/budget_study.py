#!/usr/bin/env python3
"""How many evaluations do the continued searches of --starts need?

Fits every real data set (the examples, each with its control file's grid
set to 51 latent levels) and tables simulated from models of five to eight
items with 1,000 to 5,000 cases with `--starts 64` and a limit that no search
reaches, and lists per table the number of free parameters and the
evaluations of the converged continued searches (median, 95th percentile,
largest), and how many of them the budget of the program
(`--budget-of` a formula, default the program's own) would have stopped.
With --check the tables are fitted by the build as it is (no
--max-evaluations, so with its own continuation limit), and --bootstrap B
also fits B bootstrap replicates, counting those that stop at the limit.

Usage: scripts/budget_study.py [--rpse build/rpse] [--seeds 1,2] [-j N]
                               [--check] [--bootstrap 0] [--only NAME,...]
                               [--tables 2]
"""
import argparse
import itertools
import json
import math
import os
import random
import shutil
import statistics
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def default_jobs():
    """The number of jobs: JOBS from the environment, else every core."""
    return int(os.environ.get("JOBS") or os.cpu_count() or 1)
EXAMPLES = os.path.join(HERE, "..", "examples")


# --- case folders ----------------------------------------------------------

def int_line(v, comment):
    return f"{v:4d}      {comment}\r\n"


def real_line(v, comment):
    return f"{v:10.6f} {comment}\r\n"


def control_text(title, nlev, items, mc, x, held=(), iogive=1, maxfn=9999):
    """A control file of a full table: the design and the start vector x."""
    out = title + "\r\n"
    out += int_line(maxfn, "MAXFN")
    out += int_line(0, "IPREV")
    out += int_line(0, "INDEXD")
    out += int_line(nlev, "NLEV")
    out += int_line(items, "NITEMS")
    out += int_line(mc, "MC")
    out += int_line(2, "NDIST")
    out += int_line(iogive, "IOGIVE")
    out += int_line(0, "IEME")
    out += int_line(0, "IFREQ")
    out += int_line(0, "IACCUR")
    out += int_line(0, "(unused)")
    out += int_line(0, "IVARY")
    lines = [int_line(p, "fixed parameter") for p in held]
    lines += ["\r\n"] * (10 - len(lines))
    out += "".join(lines)
    out += "".join(real_line(v, f"parameter {k + 1}") for k, v in enumerate(x))
    return out


def run(rpse, folder, args):
    with open(os.devnull, "w") as null:
        return subprocess.run([rpse, "--quiet", "--json", "r.json"] + args, cwd=folder,
                              stdout=null, stderr=subprocess.PIPE, text=True)


def result(folder):
    with open(os.path.join(folder, "r.json")) as f:
        return json.load(f)


def cell_probabilities(rpse, folder):
    """The model's cell probabilities at the control file's start vector: one
    evaluation there (the limit 1) and its expected frequencies."""
    run(rpse, folder, ["--max-evaluations", "1"])
    fit = result(folder)
    cases = fit["design"]["cases"]
    return [p["expected"] / cases for p in fit["patterns"]]


def simulate(probabilities, cases, gen):
    counts = [0] * len(probabilities)
    for cell in gen.choices(range(len(probabilities)), weights=probabilities, k=cases):
        counts[cell] += 1
    return counts


def write_data(folder, counts, mc):
    with open(os.path.join(folder, "DATA.RPS"), "w") as f:
        for k in range(0, len(counts), mc):
            f.write(" ".join(str(c) for c in counts[k:k + mc]) + "\r\n")


def thresholds(items, mc, spread=1.0):
    """Thresholds spread over the trait, a little apart from item to item."""
    t = []
    for i in range(items):
        for j in range(1, mc):
            t.append(round(spread * (-1.0 + 2.0 * j / mc) + 0.15 * (i % 3 - 1), 3))
    return t


# Simulated models: name, items, levels, cases, the latent parameters
# (HDIFF, SD1, SD2, PREV), slopes, held positions. Thresholds from thresholds().
# SD 1 held at 1 as `rpse import` writes the control file, except where noted.
SIMULATED = [
    ("five-dichotomous-1000", 5, 2, 1000, (1.2, 1.0, 1.5, 0.3), [1.2, 2.0, 1.5, 2.5, 1.0], [2]),
    ("six-dichotomous-3000", 6, 2, 3000, (1.0, 1.0, 0.8, 0.4), [1.5, 1.0, 2.0, 3.0, 1.2, 2.2], [2]),
    ("eight-dichotomous-5000", 8, 2, 5000, (1.5, 1.0, 1.2, 0.25),
     [1.0, 1.5, 2.0, 2.5, 1.2, 1.8, 3.0, 0.8], [2]),
    ("five-three-level-2000", 5, 3, 2000, (1.0, 1.0, 1.3, 0.35), [1.5, 2.0, 1.2, 2.5, 1.8], [2]),
    ("four-four-level-1000", 4, 4, 1000, (1.1, 1.0, 0.7, 0.3), [2.0, 1.5, 2.5, 1.2], [2]),
    ("five-dichotomous-1000-free", 5, 2, 1000, (1.2, 0.8, 1.5, 0.3), [1.2, 2.0, 1.5, 2.5, 1.0], []),
    # A corner of the box: a tiny class, the large class's SD on its lower
    # bound, one slope on its upper bound.
    ("three-five-level-1000-corner", 3, 5, 1000, (1.5, 1.0, 0.5, 0.99), [10.0, 2.0, 1.5], [2]),
]


def make_cases(rpse, work, only, tables):
    """Case folders: the examples at 51 levels, and the simulated tables."""
    cases = []
    for name in ("anaesthetists", "neurologists", "neurosis", "pathologists"):
        if only and name not in only:
            continue
        folder = os.path.join(work, name)
        shutil.copytree(os.path.join(EXAMPLES, name), folder)
        set_line(folder, 4, 51)
        cases.append((name, folder))
    for (name, items, mc, n, latent, slopes, held), k in itertools.product(SIMULATED,
                                                                          range(tables)):
        if only and name not in only:
            continue
        # Each table its own draws, whichever others are made.
        gen = random.Random(f"{name} {k}")
        name = f"{name}-{k + 1}"
        folder = os.path.join(work, name)
        os.makedirs(folder)
        x = list(latent) + slopes + thresholds(items, mc)
        with open(os.path.join(folder, "INPUT.RPS"), "w", newline="") as f:
            f.write(control_text(name, 51, items, mc, x, held))
        write_data(folder, [1] * mc ** items, mc)
        counts = simulate(cell_probabilities(rpse, folder), n, gen)
        write_data(folder, counts, mc)
        # Start from the control file's usual start, not from the truth.
        start = [1.0, 1.0, 1.0, 0.5] + [1.5] * items + thresholds(items, mc, 0.8)
        with open(os.path.join(folder, "INPUT.RPS"), "w", newline="") as f:
            f.write(control_text(name, 51, items, mc, start, held))
        cases.append((name, folder))
    return cases


def set_line(folder, index, value):
    """Columns 1-4 of line index + 1 of the control file (2: IPREV, 4: NLEV)."""
    path = os.path.join(folder, "INPUT.RPS")
    with open(path, newline="") as f:
        lines = f.read().splitlines(keepends=True)
    end = "\r\n" if lines[index].endswith("\r\n") else "\n"
    lines[index] = f"{value:4d}" + lines[index].rstrip("\r\n")[4:] + end
    with open(path, "w", newline="") as f:
        f.write("".join(lines))


def set_previous(folder, iprev):
    set_line(folder, 2, iprev)


def percentile(v, q):
    v = sorted(v)
    return v[min(len(v) - 1, max(0, math.ceil(q * len(v)) - 1))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rpse", default=os.path.join(HERE, "..", "build", "rpse"))
    ap.add_argument("--seeds", default="1,2")
    ap.add_argument("-j", "--jobs", type=int, default=default_jobs(),
                    help="threads of the fits (default: JOBS, else every core)")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--bootstrap", type=int, default=0)
    ap.add_argument("--only", default="")
    ap.add_argument("--tables", type=int, default=2, help="tables drawn from each model")
    a = ap.parse_args()
    rpse = os.path.abspath(a.rpse)
    only = [s for s in a.only.split(",") if s]
    work = tempfile.mkdtemp(prefix="rpse-budget-")
    print("table                            free cells seed  converged stopped  limit"
          "   median    p95     max")
    for name, folder in make_cases(rpse, work, only, a.tables):
        for seed in a.seeds.split(","):
            args = ["--starts", "64", "--seed", seed, "--jobs", str(a.jobs)]
            if not a.check:
                args += ["--max-evaluations", "1000000"]
            run(rpse, folder, args)
            r = result(folder)
            ms = r["multistart"]
            free = r["design"]["estimated_parameters"]
            cells = r["design"]["cells"]
            ev = [s["evaluations"] for s in ms["starts"] if s["converged"]]
            line = (f"{name:32s} {free:4d} {cells:5d} {seed:>4s} {ms['converged']:10d}"
                    f" {ms['stopped']:7d} {r['design']['evaluation_limit']:6d}")
            if ev:
                line += (f" {statistics.median(ev):8.0f} {percentile(ev, 0.95):6d}"
                         f" {max(ev):7d}")
            if a.bootstrap > 0:
                # Replicates refitted from the best fit: a plain run from
                # START.RPS (IPREV = 1) with --bootstrap.
                set_previous(folder, 1)
                boot = ["--bootstrap", str(a.bootstrap), "--seed", seed, "--jobs", str(a.jobs)]
                if not a.check:
                    boot += ["--max-evaluations", "1000000"]
                run(rpse, folder, boot)
                set_previous(folder, 0)
                b = result(folder)["bootstrap"]
                line += (f"   bootstrap: {b['converged']} converged, {b['not_converged']} stopped,"
                         f" mean {b['evaluations_mean']:.0f} evaluations")
            print(line, flush=True)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
