#!/usr/bin/env python3
"""Fits every case folder under a folder of folders with GNU parallel, on all
cores of this host or of several, and writes one summary table (CSV) of
every folder's fit.

Usage:
  scripts/batch.py [-j N] [--fit-jobs J] [--rpse PROGRAM] [--summary FILE]
                   [--sshloginfile FILE [--transfer]] FOLDER [RPSE-OPTION ...]

Each folder directly under FOLDER (names starting with a dot are skipped)
is one case: `rpse --quiet --jobs 1 --json batch-results.json RPSE-OPTION ...`
is run in it (file names among the options are the folder's own), N fits at a time (default: JOBS from the
environment, else every core of each host). Each fit gets one thread
(--fit-jobs J gives it J; a --jobs among the options wins), so that the
fits together do not ask for more cores than there are. A folder whose fit
fails (a broken control file, say) is reported in the table with its exit
status and its error line; the other folders go on.

The folders' names reach the program as arguments that GNU parallel quotes
(spaces, quotes, dollars and leading dashes are safe), and the fixed words
of the command and the options are quoted here: no name or option is ever
read by a shell as anything but a word. Options that hold braces are
refused (GNU parallel would take them for its replacement strings).

Across hosts: --sshloginfile FILE (GNU parallel's list of hosts, one
"[ncpus/]sshlogin" a line, ":" for this host). With the folders on a file
system that every host sees at the same path, nothing more is needed; with
--transfer each folder is sent to the host that fits it (into a work folder
of its own) and brought back with the files the fit wrote. rpse must be on
each host's PATH, or at the path --rpse gives.

The summary (default FOLDER/batch-summary.csv) has one row per folder, in
the order of their names: folder, host, exit_status (0 converged, 2 stopped
at the evaluation limit, 1 error; "signal N" when the fit was killed, "not
run" when it never started), g2, df, parameters, evaluations, converged,
warnings (their number), warning_texts (joined by " | "), error, seconds.
The exit status is 0 when every fit converged, 2 when some stopped at the
limit and none failed, 1 when a fit failed or the batch could not run.
"""
import argparse
import csv
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

RESULTS = "batch-results.json"
COLUMNS = ["folder", "host", "exit_status", "g2", "df", "parameters", "evaluations", "converged",
           "warnings", "warning_texts", "error", "seconds"]


def fail(text):
    print(f"batch: {text}", file=sys.stderr)
    sys.exit(1)


def default_rpse():
    here = os.path.dirname(os.path.abspath(__file__))
    built = os.path.join(os.path.dirname(here), "build", "rpse")
    if os.environ.get("RPSE"):
        return os.environ["RPSE"]
    if os.access(built, os.X_OK):
        return built
    return shutil.which("rpse") or "rpse"


def positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number of at least 1")
    return value


def read_arguments():
    parser = argparse.ArgumentParser(
        prog="batch.py", description="Fits every case folder under FOLDER with GNU parallel.")
    parser.add_argument("-j", "--jobs", type=positive, default=None,
                        help="fits at a time on each host (default: JOBS, else every core)")
    parser.add_argument("--fit-jobs", type=positive, default=1,
                        help="threads of each fit (rpse --jobs; default 1)")
    parser.add_argument("--rpse", default=None, help="the program (default: build/rpse, else rpse)")
    parser.add_argument("--summary", default=None,
                        help="the summary table (default FOLDER/batch-summary.csv)")
    parser.add_argument("--sshloginfile", default=None, help="GNU parallel's list of hosts")
    parser.add_argument("--transfer", action="store_true",
                        help="send each folder to its host and bring it back (with --sshloginfile)")
    parser.add_argument("folder", help="the folder of case folders")
    parser.add_argument("options", nargs=argparse.REMAINDER, help="options for every fit")
    args = parser.parse_args()
    if args.jobs is None and os.environ.get("JOBS"):
        try:
            args.jobs = positive(os.environ["JOBS"])
        except argparse.ArgumentTypeError as e:
            fail(f"JOBS: {e}")
    if args.options[:1] == ["--"]:
        args.options = args.options[1:]
    for o in args.options + [args.rpse or ""]:
        # GNU parallel would read braces as its own replacement strings.
        if "{" in o or "}" in o:
            fail(f"{o}: no option of a fit holds a brace")
        name = o.split("=", 1)[0]
        if name in ("-C", "--directory"):
            fail(f"{o}: the batch gives each fit its folder itself")
        if name == "--json":
            fail(f"{o}: the batch writes each folder's JSON itself ({RESULTS})")
    if args.transfer and not args.sshloginfile:
        fail("--transfer sends the folders to the hosts of --sshloginfile, and none was given")
    return args


def case_folders(folder):
    if not os.path.isdir(folder):
        fail(f"{folder}: no such folder")
    names = sorted(n for n in os.listdir(folder)
                   if not n.startswith(".") and os.path.isdir(os.path.join(folder, n)))
    if not names:
        fail(f"{folder}: holds no case folder")
    return names


def parallel_command(args, listfile, joblog, results, rpse):
    command = ["parallel", "--null", "--arg-file", listfile, "--joblog", joblog,
               "--results", os.path.join(results, "{#}", "")]
    command += ["--jobs", str(args.jobs)] if args.jobs else ["--jobs", "100%"]
    if args.sshloginfile:
        command += ["--sshloginfile", os.path.abspath(args.sshloginfile)]
        if args.transfer:
            command += ["--workdir", "...", "--transferfile", "{}", "--return", "{}", "--cleanup"]
    # Each fit runs in its folder (a fixed script, the folder its argument),
    # so that the file names among the options are the folder's own files.
    fit = ["sh", "-c", 'cd -- "$1" && shift && exec "$@"', "sh", "{}", rpse, "--quiet", "--json",
           RESULTS]
    if not any(o == "--jobs" or o.startswith("--jobs=") for o in args.options):
        fit += ["--jobs", str(args.fit_jobs)]
    # One command line for the shell that runs each fit (here or on a
    # host): every fixed word quoted here, and {} left for GNU parallel,
    # which puts the folder's name there quoted.
    return command + [" ".join(w if w == "{}" else shlex.quote(w) for w in fit + args.options)]


def read_joblog(path):
    """The jobs' rows by their number (the folder's place in the list)."""
    jobs = {}
    if not os.path.exists(path):
        return jobs
    with open(path, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            try:
                jobs[int(row["Seq"])] = row
            except (KeyError, TypeError, ValueError):
                continue
    return jobs


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def summary_row(name, folder, job, results):
    row = dict.fromkeys(COLUMNS, "")
    row["folder"] = name
    if job is None:
        row["exit_status"] = "not run"
        return row
    row["host"] = job.get("Host", "").strip()
    signal = job.get("Signal", "0").strip()
    row["exit_status"] = job.get("Exitval", "").strip() if signal in ("", "0") else f"signal {signal}"
    try:
        row["seconds"] = f"{float(job.get('JobRuntime', '')):.3f}"
    except ValueError:
        pass
    said = read_text(os.path.join(results, "stderr")) + read_text(os.path.join(results, "stdout"))
    errors = [line.replace("<<ERROR>>", "").strip()
              for line in said.splitlines() if "<<ERROR>>" in line]
    row["error"] = " | ".join(dict.fromkeys(errors))
    try:
        with open(os.path.join(folder, RESULTS)) as f:
            fit = json.load(f)
    except (OSError, ValueError):
        if not row["error"] and row["exit_status"] != "0":
            row["error"] = " | ".join(line.strip() for line in said.splitlines()[-3:])
        return row
    warnings = fit.get("warnings") or []
    row.update({
        "g2": repr(fit["fit"]["g2"]), "df": fit["fit"]["df"],
        "parameters": fit["fit"]["estimated_parameters"],
        "evaluations": fit["search"]["evaluations"],
        "converged": "yes" if fit["search"]["converged"] else "no",
        "warnings": len(warnings), "warning_texts": " | ".join(warnings)})
    return row


def write_summary(path, rows):
    folder = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(prefix=".batch-summary.", dir=folder)
    umask = os.umask(0)
    os.umask(umask)
    try:
        os.chmod(temporary, 0o666 & ~umask)
        with os.fdopen(fd, "w", newline="") as f:
            out = csv.DictWriter(f, fieldnames=COLUMNS, lineterminator="\n")
            out.writeheader()
            out.writerows(rows)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    args = read_arguments()
    if shutil.which("parallel") is None:
        fail("GNU parallel is needed (Debian's package parallel: scripts/deps.sh parallel)")
    if args.sshloginfile and not os.path.isfile(args.sshloginfile):
        fail(f"{args.sshloginfile}: no such file (--sshloginfile)")
    folder = os.path.abspath(args.folder)
    names = case_folders(folder)
    rpse = args.rpse or default_rpse()
    if os.sep in rpse:
        rpse = os.path.abspath(rpse)
    summary = os.path.abspath(args.summary or os.path.join(folder, "batch-summary.csv"))
    # A JSON left by an earlier batch would tell of a fit that did not happen.
    for n in names:
        try:
            os.unlink(os.path.join(folder, n, RESULTS))
        except FileNotFoundError:
            pass
    with tempfile.TemporaryDirectory(prefix="rpse-batch.") as work:
        listfile = os.path.join(work, "folders")
        joblog = os.path.join(work, "joblog")
        results = os.path.join(work, "output")
        # Sent to the hosts as paths relative to FOLDER ("./NAME", so that no
        # name starts with a dash), else as absolute paths.
        paths = [f"./{n}" for n in names] if args.transfer else [os.path.join(folder, n) for n in names]
        with open(listfile, "wb") as f:
            for p in paths:
                f.write(os.fsencode(p) + b"\0")
        command = parallel_command(args, listfile, joblog, results, rpse)
        # GNU parallel quotes the names it hands to rsync for the remote
        # shell, as rsync read them before version 3.2.4; newer rsync reads
        # them as they are unless told to read them the old way, and a name
        # with a space would not come back.
        env = dict(os.environ, RSYNC_OLD_ARGS="1")
        run = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, env=env)
        # 1 to 101: that many fits failed (reported below); 255 and others:
        # parallel itself could not run them.
        if run.returncode < 0 or run.returncode > 101:
            fail(f"GNU parallel stopped with status {run.returncode}")
        jobs = read_joblog(joblog)
        rows = [summary_row(n, os.path.join(folder, n), jobs.get(k + 1),
                            os.path.join(results, str(k + 1)))
                for k, n in enumerate(names)]
    write_summary(summary, rows)
    statuses = [r["exit_status"] for r in rows]
    failed = sum(s not in ("0", "2") for s in statuses)
    at_limit = statuses.count("2")
    print(f"batch: {len(rows)} folders, {statuses.count('0')} converged, {at_limit} stopped at the "
          f"evaluation limit, {failed} failed; the summary is in {summary}", file=sys.stderr)
    return 1 if failed else 2 if at_limit else 0


if __name__ == "__main__":
    sys.exit(main())
