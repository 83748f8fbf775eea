#!/usr/bin/env bash
# Builds rpse and its tests and runs the whole test suite.
# Usage: scripts/test.sh [build-folder [cmake options...]]
# JOBS=N builds and tests N at a time (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
build="${1:-$root/build}"
shift || true
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRPS_TESTS=ON "$@" >/dev/null
jobs="${JOBS:-$(nproc)}"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
