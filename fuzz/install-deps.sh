#!/usr/bin/env bash
# What the fuzz build needs beyond scripts/install-deps.sh: clang and its
# runtime libraries with libFuzzer (Debian 12: clang 14), zip for the seeds.
set -euo pipefail
PACKAGES=(clang libclang-rt-14-dev zip)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
