#!/usr/bin/env bash
# Installs every build, test and benchmark dependency from Debian's
# packages when it is missing. Idempotent and quick when all is there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config make
  libzip-dev libdeflate-dev libdeflate-tools libsimdjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  valgrind libxml2-utils python3 python3-docx
  hyperfine time unzip
  libreoffice-writer-nogui poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
