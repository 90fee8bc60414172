#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing lun7 need.
# Skips apt-get update (and everything else) when every package is present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config clang-format
  # windows, printing, offscreen tests
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n
  # database, XML, package archives, hashes, the upload to the statistics server
  libsqlcipher-dev libxml2-dev libzip-dev libssl-dev libcurl4-openssl-dev
  # the printed form's QR codes
  libzint-dev
  # the form as a spreadsheet workbook (.xlsx); openpyxl reads it back in the tests
  libxlsxwriter-dev python3-openpyxl
  # tests (unzip reads a written package back as another program would; zbar decodes
  # the printed QR codes; pdftotext and pdffonts read a written PDF back)
  libgtest-dev unzip libzbar-dev poppler-utils
  # fonts with Cyrillic: DejaVu for the windows, Liberation (Arial metrics) for printing
  fonts-dejavu-core fonts-liberation
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
