#!/usr/bin/env python3
"""`cmake --install` into a temporary prefix, used from there as an installed
tool: P/bin/rpse gives its version and draws a figure through the plug-in
in P/lib/rpse (nothing of the build folder is used: the build's plug-in
beside the build's program is not there), and P/share/man/man1/rpse.1 is
the help text as a manual page, with plain line ends, that groff formats
without a warning.

Usage: install_prefix.py CMAKE BUILD-FOLDER CASE-FOLDER
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CMAKE, BUILD, CASE = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


with tempfile.TemporaryDirectory() as root:
    prefix = os.path.join(root, "prefix with space")
    run = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], capture_output=True,
                         text=True)
    check(run.returncode == 0, f"cmake --install: {run.returncode} {run.stderr}")
    rpse = os.path.join(prefix, "bin", "rpse")
    plugin = os.path.join(prefix, "lib", "rpse", "rpse-figure.so")
    page = os.path.join(prefix, "share", "man", "man1", "rpse.1")
    for path in (rpse, plugin, page):
        check(os.path.isfile(path), f"not installed: {os.path.relpath(path, prefix)}")
    check(not os.path.exists(os.path.join(prefix, "bin", "rpse-figure.so")),
          "the plug-in is beside the installed program")

    # The installed program, run from a folder of its own with a PATH that
    # holds only its folder and the system's.
    env = dict(os.environ, PATH=os.path.join(prefix, "bin") + ":/usr/bin:/bin")
    version = subprocess.run(["rpse", "--version"], env=env, capture_output=True, text=True)
    check(version.returncode == 0 and version.stdout.startswith("rpse "),
          f"rpse --version: {version.returncode} {version.stdout!r}")
    case = os.path.join(root, "case")
    shutil.copytree(CASE, case)
    drawn = subprocess.run(["rpse", "--quiet", "--plot", "figure.svg"], cwd=case, env=env,
                           capture_output=True, text=True)
    check(drawn.returncode == 0, f"rpse --plot: {drawn.returncode} {drawn.stdout} {drawn.stderr}")
    try:
        with open(os.path.join(case, "figure.svg")) as f:
            check("<svg" in f.read(2000), "figure.svg is no SVG")
    except OSError:
        check(False, "no figure.svg")
    # Without its plug-in the installed program says where it looked.
    os.rename(plugin, plugin + ".away")
    missing = subprocess.run(["rpse", "--quiet", "--plot", "again.svg"], cwd=case, env=env,
                             capture_output=True, text=True)
    where = os.path.join(os.path.realpath(prefix), "lib", "rpse", "rpse-figure.so")
    check(missing.returncode == 1 and f"nor in {where}" in missing.stdout + missing.stderr,
          f"without the plug-in: {missing.returncode} {missing.stdout} {missing.stderr}")

    # The manual page: the help text's options, plain line ends, valid roff.
    with open(page, "rb") as f:
        roff = f.read()
    check(b"\r" not in roff, "the manual page holds a carriage return")
    check(roff.startswith(b".\\\"") and b"\n.TH RPSE 1 " in roff, "no .TH RPSE 1 line")
    help_text = "".join(
        subprocess.run(["rpse", *args, "--help"], env=env, capture_output=True).stdout.decode()
        for args in ([], ["import"]))
    options = set(re.findall(r"--[a-z][a-z-]*", help_text))
    check({"--starts", "--bootstrap", "--compare-one-class", "--panel"} <= options,
          f"the help's options: {sorted(options)}")
    for option in sorted(options):
        check(option.replace("-", "\\-").encode() in roff, f"the manual page lacks {option}")
    if shutil.which("groff"):
        shown = subprocess.run(["groff", "-man", "-Tutf8", "-ww", page], capture_output=True)
        check(shown.returncode == 0 and shown.stderr == b"",
              f"groff: {shown.returncode} {shown.stderr.decode()}")
        text = shown.stdout.decode("utf-8", "replace")
        for words in ["SYNOPSIS", "DESCRIPTION", "RPSE IMPORT", "Exit status"]:
            # Bold and underline are struck over with backspaces.
            check(words in re.sub(".\b", "", text), f"the formatted page lacks {words}")

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
