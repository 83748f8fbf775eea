#!/usr/bin/env bash
# Installs the Debian packages that building and testing rpse need, when
# they are missing. Usage: scripts/deps.sh [package...]
set -euo pipefail
packages=(g++ make cmake pkg-config libgtest-dev libcli11-dev nlohmann-json3-dev libboost-math-dev
  libcairo2-dev libcsv-dev libbenchmark-dev python3 python3-jsonschema python3-numpy python3-scipy
  chromium "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
