#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing.
# Idempotent, and quick when all is there. As root it installs them;
# otherwise it names the missing ones and how to install them.
#
#   scripts/setup-deps.sh          what the library and the command need (make demo)
#   scripts/setup-deps.sh --test   that, and what the tests, benchmarks and
#                                  fuzzers need (make test, .ci/run)
#
# One package a line, in the set that needs it, so additions merge cleanly.
set -euo pipefail

# Building the library and the command.
build_packages=(
  build-essential
  cmake
  pkg-config
  make
  libzip-dev
  libdeflate-dev
  libsimdjson-dev
  libcmark-gfm-dev
  libcmark-gfm-extensions-dev
)

# Tests, benchmarks, fuzzers and the real clients they check against.
test_packages=(
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  clang-14
  libclang-rt-14-dev
  valgrind
  libxml2-utils
  python3
  python3-venv
  python3-setuptools
  python3-wheel
  python3-docx
  libreoffice-writer-nogui
  poppler-utils
  libdeflate-tools
  hyperfine
  time
  unzip
  # fennwick_docx.dask, tested on a local cluster: dask's bags and data
  # frames (the latter need pandas) and its distributed scheduler.
  python3-dask
  python3-distributed
  python3-pandas
  # The styled writer's checks and benchmark: cmark-gfm's command reads
  # back the Markdown, pandoc is the peer.
  cmark-gfm
  pandoc
  # The reference reader of GitHub Flavored Markdown: the tests read the
  # rich reading back with it.
  libcmark-gfm-dev
  libcmark-gfm-extensions-dev
)

# The rich reading's benchmark (bench/rich) sets mammoth, from npm, beside
# pandoc. Optional: without npm, or when npm fails, bench/rich leaves its
# column out, and nothing here fails.
npm_peers_dir="${FDX_MAMMOTH_DIR:-$HOME/.cache/fennwick-docx/npm}"
install_npm_peers() {
  [ -f "$npm_peers_dir/node_modules/mammoth/package.json" ] && return 0
  if ! command -v npm >/dev/null 2>&1; then
    echo "setup-deps: no npm; bench/rich runs without mammoth" >&2
    return 0
  fi
  mkdir -p "$npm_peers_dir" &&
    npm install --prefix "$npm_peers_dir" --no-audit --no-fund --silent mammoth@1.13.0 >/dev/null 2>&1 ||
    echo "setup-deps: npm could not install mammoth; bench/rich runs without it" >&2
}

with_test=0
packages=("${build_packages[@]}")
for arg in "$@"; do
  case "$arg" in
    --test) packages+=("${test_packages[@]}"); with_test=1 ;;
    -h|--help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "setup-deps: unknown option '$arg' (try --test)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "$with_test" -eq 1 ]; then
  install_npm_peers
fi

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
