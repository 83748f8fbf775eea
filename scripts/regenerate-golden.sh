#!/usr/bin/env bash
# Rewrites the expected outputs of the golden cases (tests/golden/<case>/expected/)
# from the built rpse, then checks them with the independent recomputation in
# tests/golden/check_report.py. This is the one deliberate way to change the
# golden files: afterwards read `git diff tests/golden` line by line before
# committing anything.
#
# Usage: scripts/regenerate-golden.sh [build-folder [case...]]
#   build-folder  a configured and built tree (default: build); it must hold
#                 rpse and tests/test_golden
#   case          folder names under tests/golden (default: every case)
#
# For each case: copies INPUT.RPS, DATA.RPS (and START.RPS) into a scratch
# folder, runs rpse there and stores OUTPUT.RPS, START.RPS, step.out, the
# standard output (console.txt) and the exit status (status.txt). X.hex, the
# exact final vector that the checker starts from, is rewritten by the golden
# test binary running the same case in-process (RPS_GOLDEN_UPDATE_X=1).
# The script exits with status 1 when the check finds a difference: then the
# program or the checker is wrong, and the new files must not be committed
# until the reason is found.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
build="$(cd "$build" && pwd)"
rpse="$build/rpse"
tests="$build/tests/test_golden"
for f in "$rpse" "$tests"; do
  if [ ! -x "$f" ]; then
    echo "missing $f: build the tree first (cmake --build $build)" >&2
    exit 1
  fi
done

golden="$root/tests/golden"
if [ $# -gt 0 ]; then
  cases=("$@")
else
  cases=()
  for d in "$golden"/*/; do
    [ -f "$d/INPUT.RPS" ] && cases+=("$(basename "$d")")
  done
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
filter=""
for c in "${cases[@]}"; do
  src="$golden/$c"
  work="$scratch/$c"
  mkdir -p "$work" "$src/expected"
  for f in INPUT.RPS DATA.RPS START.RPS; do
    if [ -f "$src/$f" ]; then cp "$src/$f" "$work/"; fi
  done
  status=0
  (cd "$work" && "$rpse" >"$scratch/$c.console") || status=$?
  for f in OUTPUT.RPS START.RPS step.out; do cp "$work/$f" "$src/expected/$f"; done
  cp "$scratch/$c.console" "$src/expected/console.txt"
  printf '%s\r\n' "$status" >"$src/expected/status.txt"
  echo "$c: exit status $status"
  filter="$filter${filter:+:}*EndsAtTheCheckedVector/${c//-/_}"
done

RPS_GOLDEN_UPDATE_X=1 "$tests" --gtest_filter="$filter" >/dev/null

paths=()
for c in "${cases[@]}"; do paths+=("$golden/$c"); done
if python3 "$golden/check_report.py" "${paths[@]}"; then
  echo "All cases pass the independent check. Now review: git diff $golden"
else
  echo "The independent check found differences (above). Do not commit these files" \
       "before the reason is found." >&2
  exit 1
fi
