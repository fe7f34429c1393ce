#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, seeds them and runs each one for
# a bounded time. Exits non-zero when any target crashed, leaked, hung or
# ran out of memory; the input that did it is kept under fuzz/crashes/.
#
# Environment:
#   FUZZ_SECONDS  time per target (default 60)
#   FUZZ_TARGETS  space-separated subset (default: every fuzz/*_fuzz.cpp)
#   FUZZ_BUILD    build folder (default build-fuzz)
#   FDX_CORPUS    real-world documents to seed from (default $FDX_CORPUS_DIR,
#                 else ../shared/corpus beside the checkout)
#   FUZZ_FLAGS    extra libFuzzer flags for every target
#   JOBS          build parallelism (default 4)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds="${FUZZ_SECONDS:-60}"
build="$root/${FUZZ_BUILD:-build-fuzz}"
corpus="${FDX_CORPUS:-${FDX_CORPUS_DIR:-$root/../shared/corpus}}"
if [ ! -d "$corpus" ]; then
  echo "run-fuzzers: no corpus at $corpus (set FDX_CORPUS_DIR); seeding from fuzz/seeds/ only" >&2
fi
targets="${FUZZ_TARGETS:-$(for f in fuzz/*_fuzz.cpp; do basename "$f" .cpp; done)}"

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DFDX_FUZZ=ON -DFDX_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${JOBS:-4}" --target $targets

# Seeds from the real documents, made once per build folder: whole packages
# for the package target, their main document part for the markup targets
# (with a find/replace header for the replacement). Small ones only, so
# every target runs many inputs per second.
seeds="$build/seeds"
if [ ! -f "$seeds/.done" ] && [ -d "$corpus" ]; then
  rm -rf "$seeds"
  python3 - "$corpus" "$seeds" <<'EOF'
import os, re, sys, zipfile
corpus, out = sys.argv[1], sys.argv[2]
limit = 128 * 1024
dirs = {k: os.path.join(out, k) for k in ("package_fuzz", "markup_fuzz", "replace_fuzz")}
for d in dirs.values():
    os.makedirs(d, exist_ok=True)
headers = [b"\x01the\x00THE &amp; <new>\x00", b"\x02e\x00\x00", b"\x03Table\x00\x00", b"\x00 \x00  \x00"]

def main_part(z):
    names = {n.lower(): n for n in z.namelist()}
    if "word/document.xml" in names:
        return z.read(names["word/document.xml"])
    rels = z.read(names["_rels/.rels"]).decode("utf-8", "replace")
    for m in re.finditer(r'<Relationship\b[^>]*>', rels):
        if "/officeDocument" in m.group(0):
            t = re.search(r'Target="([^"]*)"', m.group(0)).group(1).lstrip("/")
            return z.read(names[t.lower()])
    raise KeyError("no main part")

for i, line in enumerate(open(os.path.join(corpus, "MANIFEST.tsv"), encoding="utf-8")):
    if i == 0:
        continue
    rel = line.split("\t")[0]
    path = os.path.join(corpus, rel)
    name = re.sub(r"[^A-Za-z0-9._-]", "_", rel)
    if os.path.getsize(path) <= limit:
        with open(path, "rb") as f, open(os.path.join(dirs["package_fuzz"], name), "wb") as g:
            g.write(f.read())
    try:
        with zipfile.ZipFile(path) as z:
            xml = main_part(z)
    except Exception:
        continue
    if len(xml) > limit:
        continue
    with open(os.path.join(dirs["markup_fuzz"], name + ".xml"), "wb") as g:
        g.write(xml)
    with open(os.path.join(dirs["replace_fuzz"], name + ".xml"), "wb") as g:
        g.write(headers[i % len(headers)] + xml)
EOF
  touch "$seeds/.done"
fi

failed=()
for t in $targets; do
  short="${t%_fuzz}"
  work="$build/corpus/$t"
  crashes="$root/fuzz/crashes/$t"
  mkdir -p "$work" "$crashes"
  dirs=("$work" "$root/fuzz/seeds/$short")
  [ -d "$seeds/$t" ] && dirs+=("$seeds/$t")
  before="$(ls -A "$crashes" | wc -l)"
  echo "== $t: ${seconds}s"
  status=0
  # stdin from /dev/null: a fuzzed merge list may name /dev/stdin.
  "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
    -dict="$root/fuzz/wordml.dict" -artifact_prefix="$crashes/" -print_final_stats=1 \
    ${FUZZ_FLAGS:-} "${dirs[@]}" </dev/null >"$build/$t.log" 2>&1 || status=$?
  tail -n 12 "$build/$t.log"
  after="$(ls -A "$crashes" | wc -l)"
  if [ "$status" -ne 0 ] || [ "$after" -ne "$before" ]; then
    echo "!! $t failed (exit $status); log: $build/$t.log, inputs: $crashes" >&2
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing: no faults in ${seconds}s per target"
