#!/usr/bin/env bash
# Installs the Debian packages that building and testing rpse need, when
# they are missing. Usage: scripts/deps.sh [package...]
set -euo pipefail
packages=(g++ make cmake pkg-config libgtest-dev libcli11-dev nlohmann-json3-dev libboost-math-dev
  libcairo2-dev libcsv-dev libbenchmark-dev python3 python3-jsonschema python3-numpy python3-scipy
  parallel chromium "$@")
# R and the packages that the R package r/rpse and its check use, without
# R's long list of recommended packages, which the check does not need.
r_packages=(r-base-core r-cran-jsonlite r-cran-testthat r-cran-png)
absent() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(absent "${packages[@]}")
mapfile -t missing_r < <(absent "${r_packages[@]}")
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_r[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  if [ ${#missing_r[@]} -gt 0 ]; then
    echo "Installing: ${missing_r[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing_r[@]}" >/dev/null
  fi
fi
