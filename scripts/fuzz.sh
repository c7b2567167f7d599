#!/usr/bin/env bash
# Builds the libFuzzer harness with clang and runs it for SECONDS (default 60) on one core.
# Seeds come from the test fixtures, the examples and the real-world documents beside the project;
# findings land in BUILD/fuzz-artifacts and fail the run. BUILD defaults to build-fuzz; further
# arguments go to libFuzzer (e.g. -jobs=1 to go on after a finding, logging to BUILD/fuzz-0.log).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${2:-build-fuzz}
shift $(( $# < 2 ? $# : 2 ))
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] [BUILD-FOLDER]" >&2; exit 2 ;;
esac

CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_FUZZ=ON \
  -DTARNWICK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_check fuzz_lint >/dev/null

# Seeds are copied, never written where they come from; the working corpus grows beside them.
build=$(cd "$build" && pwd)
seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$seeds" "$corpus" "$artifacts"
{
  # Billion laughs stays out: under the sanitizers its 100,000 expansions outlast the time-out,
  # and the end-to-end tests hold that limit already.
  find tests/e2e examples -type f \( -name '*.xml' -o -name '*.bin' \) ! -name 'billion-laughs*' -print0
  if [ -d ../shared/corpus ]; then
    find ../shared/corpus -type f \( -name '*.xml' -o -name '*.cellml' -o -name '*.xhtml' \) -size -256k -print0
  fi
} | while IFS= read -r -d '' file; do
  cp "$file" "$seeds/$(printf '%s' "$file" | md5sum | cut -c1-16)"
done

# Both harnesses, half the time each (never 0 seconds: libFuzzer reads that as no limit), each
# with a working corpus of its own.
status=0
for harness in fuzz_check fuzz_lint; do
  if [ "$harness" = fuzz_check ]; then
    share=$(( seconds / 2 )) dir="$corpus"
  else
    share=$(( seconds - seconds / 2 )) dir="$corpus-${harness#fuzz_}"
  fi
  [ "$share" -gt 0 ] || share=1
  mkdir -p "$dir"
  (
    # Whole stacks for every allocation: the library's frames lack frame pointers, so the fast unwinder
    # stops inside its allocator and no suppression could tell its known leaks from this program's.
    # It halves the runs a second.
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    dict=$PWD/fuzz/xml.dict
    cd "$build"
    exec "fuzz/$harness" "$dir" "$seeds" \
    -dict="$dict" -max_total_time="$share" -timeout=30 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" </dev/null
  ) || status=$?
done

# Slow units are worth a look but are no failure: the sanitizers alone make an input that takes
# the program a quarter of a second take ten.
find "$artifacts" -type f -name 'slow-unit-*' -exec echo "fuzz: slow input {}" \;
findings=$(find "$artifacts" -type f ! -name 'slow-unit-*' | wc -l)
echo "fuzz: $findings finding(s) in $artifacts"
[ "$status" -eq 0 ] && [ "$findings" -eq 0 ]
