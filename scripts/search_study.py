#!/usr/bin/env python3
"""Does --starts 64 find the best optimum of tables with several optima?

Draws tables from the fitted model of a case folder (its best fit of
`--starts 64`, whose expected frequencies the JSON results give), fits each
with `--starts 64` and with a search eight times as wide (`--starts 512`),
and counts how often the first reaches the G2 of the second (to 0.01).
With --reference, another build of rpse fits the truth and the wider
search, so that a change of the search is measured against a fixed
standard (the build before it) and not against its own wider search.

Usage: scripts/search_study.py [--example anaesthetists] [--sets 20] [--seed 1]
                               [--rpse build/rpse] [--reference other/rpse] [-j N]
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def default_jobs():
    """The number of jobs: JOBS from the environment, else every core."""
    return int(os.environ.get("JOBS") or os.cpu_count() or 1)


def best_g2(rpse, folder, starts, seed, jobs):
    with open(os.devnull, "w") as null:
        subprocess.run([rpse, "--starts", str(starts), "--seed", str(seed), "--jobs", str(jobs),
                        "--json", "r.json"],
                       cwd=folder, stdout=null, stderr=null)
    with open(os.path.join(folder, "r.json")) as f:
        return json.load(f)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--example", default="anaesthetists")
    ap.add_argument("--sets", type=int, default=20)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--rpse", default=os.path.join(HERE, "..", "build", "rpse"))
    ap.add_argument("-j", "--jobs", type=int, default=default_jobs(),
                    help="threads of the fits (default: JOBS, else every core)")
    ap.add_argument("--reference", help="rpse for the truth and --starts 512 (default: --rpse)")
    a = ap.parse_args()
    rpse = os.path.abspath(a.rpse)
    reference = os.path.abspath(a.reference) if a.reference else rpse
    source = os.path.join(HERE, "..", "examples", a.example)
    work = tempfile.mkdtemp(prefix="rpse-search-")
    truth = os.path.join(work, "truth")
    shutil.copytree(source, truth)
    fit = best_g2(reference, truth, 64, a.seed, a.jobs)
    expected = [p["expected"] for p in fit["patterns"]]
    cases = round(fit["design"]["cases"])
    gen = random.Random(a.seed)
    reached = 0
    rows = []
    for k in range(a.sets):
        counts = [0] * len(expected)
        for cell in gen.choices(range(len(expected)), weights=expected, k=cases):
            counts[cell] += 1
        g2 = []
        for starts in (64, 512):
            folder = os.path.join(work, f"set{k}-{starts}")
            shutil.copytree(source, folder)
            with open(os.path.join(folder, "DATA.RPS"), "w") as f:
                f.write(" ".join(str(c) for c in counts) + "\n")
            program = rpse if starts == 64 else reference
            g2.append(best_g2(program, folder, starts, a.seed + k, a.jobs)["fit"]["g2"])
        ok = g2[0] <= g2[1] + 0.01
        reached += ok
        rows.append(f"{k + 1:4d} {g2[0]:12.4f} {g2[1]:12.4f}  {'yes' if ok else 'no'}")
    print(f"{a.sets} tables of {cases} cases drawn from the best fit of {a.example} "
          f"(G2 {fit['fit']['g2']:.4f})")
    print(" set   --starts 64  --starts 512  reached")
    print("\n".join(rows))
    print(f"--starts 64 reached the optimum of --starts 512 on {reached} of {a.sets} tables")


if __name__ == "__main__":
    main()
