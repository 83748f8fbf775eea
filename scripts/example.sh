#!/usr/bin/env bash
# Builds rpse and runs one example analysis in a scratch copy of its folder.
# Usage: scripts/example.sh [example-folder-name]   (JOBS=N: build N at a time)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "${JOBS:-$(nproc)}" --target rpse
case_name="${1:-pathologists}"
work="$root/build/example-$case_name"
rm -rf "$work"
cp -r "$root/examples/$case_name" "$work"
cd "$work"
status=0
"$root/build/rpse" | tail -n 3 || status=$?
echo
cat OUTPUT.RPS
echo "(files written in $work; exit status $status)"
