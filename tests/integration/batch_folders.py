#!/usr/bin/env python3
"""scripts/batch.py on a folder of a few dozen small simulated cases: every
folder is fitted and has its row in the summary; a broken folder is
reported there with its error and does not stop the others; a folder whose
search stops at its limit says so; names with spaces, quotes, dollars,
backquotes and leading dashes reach the program intact and run nothing;
each fit is given one thread; and the rows agree with a fit run by hand.
Without GNU parallel the batch fails (and so does this test).

Usage: batch_folders.py RPSE SOURCE-FOLDER
"""
import csv
import json
import os
import random
import subprocess
import sys
import tempfile

RPSE, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
BATCH = os.path.join(SOURCE, "scripts", "batch.py")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def ratings(seed, cases=60, raters=3):
    """A table from two classes of cases, three levels a rater."""
    rng = random.Random(seed)
    rows = [",".join(f"r{k + 1}" for k in range(raters))]
    for _ in range(cases):
        ill = rng.random() < 0.4
        up, far = (0.8, 0.5) if ill else (0.15, 0.05)
        rows.append(",".join(str(1 + (rng.random() < up) + (rng.random() < far))
                             for _ in range(raters)))
    return "\n".join(rows) + "\n"


NAMES = [f"site {k:02d}" for k in range(26)] + [
    "-leading dash", "quote ' and \" both", "dollar $(touch PWNED) `touch PWNED2`",
    "semi;colon & amp", "--starts"]
BROKEN = "broken site"
AT_LIMIT = "short limit"

with tempfile.TemporaryDirectory() as root:
    cases = os.path.join(root, "cases")
    os.mkdir(cases)
    for k, name in enumerate(NAMES + [AT_LIMIT]):
        table = os.path.join(root, f"t{k}.csv")
        with open(table, "w") as f:
            f.write(ratings(k))
        subprocess.run([RPSE, "import", table, "-C", os.path.join(cases, name)], check=True,
                       stderr=subprocess.DEVNULL)
    # A control file that ends early: the fit stops with an error.
    os.mkdir(os.path.join(cases, BROKEN))
    with open(os.path.join(cases, BROKEN, "INPUT.RPS"), "w") as f:
        f.write("a broken case\n")
    # A search limited to 30 evaluations stops at the limit (status 2).
    control = os.path.join(cases, AT_LIMIT, "INPUT.RPS")
    with open(control) as f:
        lines = f.read().split("\n")
    lines[1] = "  30" + lines[1][4:]
    with open(control, "w") as f:
        f.write("\n".join(lines))
    os.mkdir(os.path.join(cases, ".hidden"))  # not a case: skipped

    env = dict(os.environ, JOBS="4")
    run = subprocess.run([sys.executable, BATCH, "--rpse", RPSE, cases, "--seed", "7"],
                         cwd=root, env=env, capture_output=True, text=True, timeout=600)
    check(run.returncode == 1, f"the batch's status {run.returncode} (a fit failed: 1)\n{run.stderr}")
    with open(os.path.join(cases, "batch-summary.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    by_name = {r["folder"]: r for r in rows}
    everyone = sorted(NAMES + [AT_LIMIT, BROKEN])
    check([r["folder"] for r in rows] == everyone, f"the rows' folders: {[r['folder'] for r in rows]}")
    check(not any(os.path.exists(os.path.join(d, p)) for d in (root, cases)
                  for p in ("PWNED", "PWNED2")), "a folder's name ran a command")

    broken = by_name.get(BROKEN, {})
    check(broken.get("exit_status") == "1", f"the broken folder's status: {broken}")
    check("INPUT.RPS line 2" in broken.get("error", ""), f"the broken folder's error: {broken}")
    check(broken.get("g2") == "", "the broken folder has a G2")
    limited = by_name.get(AT_LIMIT, {})
    check(limited.get("exit_status") == "2" and limited.get("converged") == "no"
          and limited.get("evaluations") == "30", f"the folder at its limit: {limited}")

    for name in NAMES:
        row = by_name.get(name, {})
        folder = os.path.join(cases, name)
        check(row.get("exit_status") in ("0", "2"), f"{name}: status {row.get('exit_status')}")
        check(os.path.exists(os.path.join(folder, "OUTPUT.RPS")), f"{name}: no OUTPUT.RPS")
        with open(os.path.join(folder, "batch-results.json")) as f:
            fit = json.load(f)
        # One thread a fit, the batch's seed passed through.
        check(fit["options"]["jobs"] == 1, f"{name}: {fit['options']['jobs']} threads")
        check(fit["options"]["seed"] == 7, f"{name}: seed {fit['options']['seed']}")
        check(row.get("g2") == repr(fit["fit"]["g2"]) and row.get("df") == str(fit["fit"]["df"])
              and row.get("parameters") == str(fit["fit"]["estimated_parameters"])
              and row.get("evaluations") == str(fit["search"]["evaluations"]),
              f"{name}: the row differs from its JSON: {row}")
        check(row.get("warnings") == str(len(fit["warnings"]))
              and row.get("warning_texts") == " | ".join(fit["warnings"]),
              f"{name}: the warnings differ")
        check(float(row.get("seconds") or -1) >= 0.0 and row.get("host") == ":",
              f"{name}: time and host {row.get('seconds')} {row.get('host')}")

    # The same fit by hand: the same G2, to the last digit.
    alone = os.path.join(root, "alone")
    subprocess.run([RPSE, "import", os.path.join(root, "t3.csv"), "-C", alone], check=True,
                   stderr=subprocess.DEVNULL)
    subprocess.run([RPSE, "--quiet", "--seed", "7", "--json", "r.json"], cwd=alone,
                   stderr=subprocess.DEVNULL)
    with open(os.path.join(alone, "r.json")) as f:
        check(repr(json.load(f)["fit"]["g2"]) == by_name["site 03"]["g2"], "site 03 by hand differs")

    # A second batch with options that send the fits past their limit: no
    # JSON left from the first one counts.
    run = subprocess.run([sys.executable, BATCH, "--rpse", RPSE, "-j", "3", "--summary",
                          os.path.join(root, "second.csv"), cases, "--max-evaluations", "0"],
                         capture_output=True, text=True, timeout=600)
    with open(os.path.join(root, "second.csv"), newline="") as f:
        second = list(csv.DictReader(f))
    check(run.returncode == 1 and all(r["exit_status"] == "1" and r["g2"] == "" for r in second),
          f"a batch of failing fits: {run.returncode} {second[:2]}")

    # Without GNU parallel on the PATH the batch stops and says why. The PATH
    # holds only a folder with the interpreter in it: the interpreter's own
    # folder may be /usr/bin, which holds parallel too.
    bare = os.path.join(root, "bare-path")
    os.makedirs(bare, exist_ok=True)
    os.symlink(sys.executable, os.path.join(bare, "python3"))
    run = subprocess.run([sys.executable, BATCH, "--rpse", RPSE, cases],
                         env=dict(os.environ, PATH=bare),
                         capture_output=True, text=True)
    check(run.returncode == 1 and "GNU parallel is needed" in run.stderr,
          f"without parallel: {run.returncode} {run.stderr}")

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
