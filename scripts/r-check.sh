#!/usr/bin/env bash
# Builds the R package r/rpse and checks it with R CMD check --no-manual,
# its tests running the program of the build. Fails on any ERROR or WARNING
# of the check (R CMD check itself exits 0 on warnings, so its "Status:"
# line is read), and lists the NOTEs.
# Usage: scripts/r-check.sh [build-folder]   (default: build; build/rpse must exist)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
program="$build/rpse"
if [ ! -x "$program" ]; then
  echo "r-check: $program does not exist; build the program first (scripts/test.sh)" >&2
  exit 1
fi
if ! command -v R >/dev/null 2>&1; then
  echo "r-check: R is not installed; scripts/deps.sh installs it (r-base-core, r-cran-jsonlite, r-cran-testthat, r-cran-png)" >&2
  exit 1
fi
for pkg in jsonlite testthat png; do
  if ! Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1; then
    echo "r-check: the R package $pkg is not installed; scripts/deps.sh installs it (r-cran-$pkg)" >&2
    exit 1
  fi
done

work="$build/r-check"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
R CMD build --no-build-vignettes "$root/r/rpse" > build.log 2>&1 || { cat build.log >&2; exit 1; }
tarball="$(ls rpse_*.tar.gz)"
# The tests and examples find the program through RPSE and use one thread;
# the check runs under the C locale's sorting but reads and writes UTF-8.
status=0
RPSE="$program" OMP_NUM_THREADS=1 LANG=C.UTF-8 LC_ALL=C.UTF-8 _R_CHECK_FORCE_SUGGESTS_=true \
  R CMD check --no-manual "$tarball" > check.log 2>&1 || status=$?
cat check.log
line="$(grep -E '^Status: ' check.log | tail -1 || true)"
notes="$(grep -E '\.\.\. NOTE$' check.log || true)"
if [ -n "$notes" ]; then
  echo "r-check: NOTEs of the check (allowed):"
  echo "$notes"
fi
if [ "$status" -ne 0 ] || [ -z "$line" ]; then
  echo "r-check: R CMD check failed (exit status $status); see $work/rpse.Rcheck" >&2
  exit 1
fi
if echo "$line" | grep -qE 'ERROR|WARNING'; then
  echo "r-check: R CMD check: $line; see $work/rpse.Rcheck" >&2
  exit 1
fi
# The package installs from the source folder, as a user installs it.
lib="$work/library"
mkdir -p "$lib"
R CMD INSTALL --library="$lib" "$root/r/rpse" > install.log 2>&1 || { cat install.log >&2; exit 1; }
echo "r-check: $line"
