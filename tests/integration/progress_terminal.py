#!/usr/bin/env python3
"""The progress line of --starts, --bootstrap and --compare-one-class, seen
as a person sees it: standard error on a pseudo-terminal. The line appears,
is rewritten in place (carriage return, text, clear to the end of the line)
and is erased before every line that follows it; standard error sent to a
pipe, or --quiet, gets none of it and the same lines as before.

Usage: progress_terminal.py RPSE EXAMPLES-FOLDER
"""
import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios

RPSE, EXAMPLES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
OPTIONS = ["--starts", "3", "--bootstrap", "12", "--compare-one-class", "--jobs", "2"]
ERASE = "\x1b[K"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def fresh_case(root, name, example="neurologists"):
    folder = os.path.join(root, name)
    shutil.copytree(os.path.join(EXAMPLES, example), folder)
    return folder


def on_terminal(folder, options):
    """Runs rpse with standard error on a pseudo-terminal of 200 columns;
    returns what the terminal received and the exit status."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 200, 0, 0))
    # Written as it was sent (no line-end translation by the terminal).
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    proc = subprocess.Popen([RPSE, *options], cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    received = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal's other side closed
            break
        if not chunk:
            break
        received += chunk
    os.close(master)
    return received.decode("utf-8", "replace"), proc.wait()


with tempfile.TemporaryDirectory() as root:
    shown, status = on_terminal(fresh_case(root, "terminal"), OPTIONS)
    piped = subprocess.run([RPSE, *OPTIONS], cwd=fresh_case(root, "pipe"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    piped_err = piped.stderr.decode("utf-8", "replace")
    quiet, quiet_status = on_terminal(fresh_case(root, "quiet"), ["--quiet", *OPTIONS])
    # The latent class model's EM starts (the neurologists' two raters do
    # not identify it; the anaesthetists' four do).
    em, _ = on_terminal(fresh_case(root, "em", "anaesthetists"), ["--compare-latent-class"])
    em_piped = subprocess.run([RPSE, "--compare-latent-class"],
                              cwd=fresh_case(root, "em-pipe", "anaesthetists"),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

check(status == piped.returncode == quiet_status, f"exit statuses {status} {piped.returncode} {quiet_status}")

# The updates: each a carriage return, the text and the clearing, with no
# line end; the counts of every loop, the elapsed time and the time left.
updates = re.findall(r"\r(rpse: [^\r\n]*?)\x1b\[K", shown)
check(len(updates) >= 4, f"{len(updates)} updates of the progress line")
for loop in ["screened starts 0/24", "starts 3/3", "bootstrap replicates 12/12",
             "one-class replicates 0/12"]:
    check(any(loop in u for u in updates), f"no update shows '{loop}'")
check(all(" elapsed" in u for u in updates), "an update without the elapsed time")
check(any(re.search(r", about \d+:\d\d left$", u) for u in updates), "no estimate of the time left")
check(all(len(u) < 200 for u in updates), "an update wider than the terminal")

# Erased before every line that follows: what remains once the updates and
# their erasing are taken out is exactly what a pipe receives.
remains = re.sub(r"\r(rpse: [^\r\n]*?)?\x1b\[K", "", shown)
check(remains == piped_err, "the lines besides the progress differ from a pipe's:\n"
      + repr(remains[:400]) + "\n" + repr(piped_err[:400]))
for line in piped_err.split("\r\n")[:-1]:
    at = shown.find(line)
    check(at >= 0 and (at == 0 or shown[:at].endswith(("\r\n", "\r" + ERASE))),
          f"not on a clean line: {line[:60]}")
check(shown.endswith("\r\n"), "the terminal does not end on a finished line")

em_updates = re.findall(r"\r(rpse: [^\r\n]*?)\x1b\[K", em)
check(any(u.startswith("rpse: latent class starts ") and "/100, " in u for u in em_updates),
      f"the EM starts were not shown: {em_updates}")
check(re.sub(r"\r(rpse: [^\r\n]*?)?\x1b\[K", "", em) == em_piped.stderr.decode(),
      "the lines besides the EM's progress differ from a pipe's")
check("\r\x1b[Krpse: the latent class model: " in em, "the EM's line is not erased before its summary")

# A pipe and --quiet get none of it.
check(ERASE not in piped_err and "\r" not in piped_err.replace("\r\n", ""),
      "the pipe received progress")
check(ERASE not in quiet and "elapsed" not in quiet, "--quiet showed progress")
check(len(piped_err) > 0 and "bootstrap replicates on" in piped_err,
      "the summary lines are missing from the pipe")

for f in failures:
    print("FAILED:", f)
print(f"{len(updates)} updates seen" if not failures else "")
sys.exit(1 if failures else 0)
