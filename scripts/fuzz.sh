#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs them one after another for SECONDS in all (default 60) on
# one core: tarnwick's check, the lint engine (every profile, inline suppressions) and the lint command's
# configuration file and baseline. Seeds come from the test fixtures, the examples, fuzz/seeds and the
# real-world documents beside the project;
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
harnesses=(fuzz_check fuzz_lint fuzz_settings)
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]}" >/dev/null

# Seeds are copied, never written where they come from; each harness's working corpus grows beside them.
build=$(cd "$build" && pwd)
seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
rm -rf "$seeds" "$seeds-lint" "$seeds-settings"
mkdir -p "$seeds" "$seeds-lint" "$seeds-settings" "$artifacts"
name() { printf '%s' "$1" | md5sum | cut -c1-16; }
{
  # Billion laughs stays out: under the sanitizers its 100,000 expansions outlast the time-out,
  # and the end-to-end tests hold that limit already. So does the comment blow-up: its 40 MB of
  # comments from entities take a third of the lint harness's time.
  find tests/e2e tests/security examples -type f \
    \( -name '*.xml' -o -name '*.cellml' -o -name '*.mml' -o -name '*.xhtml' -o -name '*.bin' \) \
    ! -name 'billion-laughs*' ! -name 'comment-blowup*' -print0
  if [ -d ../shared/corpus ]; then
    find ../shared/corpus -type f \( -name '*.xml' -o -name '*.cellml' -o -name '*.xhtml' \) -size -256k -print0
  fi
} | while IFS= read -r -d '' file; do
  cp "$file" "$seeds/$(name "$file")"
done
# fuzz_lint's modes (see fuzz/fuzz_lint.cpp): the lint fixtures' CellML models under the core profile (tag 1),
# their other documents under the CellML profile (tag 2), SBML's formulas under the SBML profile (tag 3).
sbml_formulas=()
[ -d ../shared/corpus/sbml-mathml-tests ] && mapfile -t sbml_formulas < <(find ../shared/corpus/sbml-mathml-tests -name '*.xml')
for file in tests/e2e/lint/*.cellml tests/e2e/lint/*.xml "${sbml_formulas[@]}"; do
  case "$file" in *.cellml) tag='\001' ;; *sbml-mathml-tests*) tag='\003' ;; *) tag='\002' ;; esac
  { printf "$tag"; cat "$file"; } >"$seeds-lint/$(name "tagged $file")"
done
# tarnwick-lint.toml files and baselines.
find fuzz/seeds/settings tests -type f \( -name '*.toml' -o -name '*.json' \) -print0 |
  while IFS= read -r -d '' file; do
    cp "$file" "$seeds-settings/$(name "$file")"
  done
cat fuzz/xml.dict fuzz/lint.dict >"$build/fuzz-lint.dict"

# The harnesses share the time (never 0 seconds each: libFuzzer reads that as no limit), documents the larger
# part: fuzz_check 3/10, fuzz_lint 4/10, fuzz_settings the rest. Each has a working corpus of its own.
status=0
for harness in "${harnesses[@]}"; do
  case "$harness" in
    fuzz_check)
      share=$(( seconds * 3 / 10 )) dir="$corpus" dict=$PWD/fuzz/xml.dict max_len=65536
      inputs=("$seeds") ;;
    fuzz_lint)
      share=$(( seconds * 4 / 10 )) dir="$corpus-lint" dict=$build/fuzz-lint.dict max_len=65536
      inputs=("$seeds" "$seeds-lint") ;;
    fuzz_settings)
      # Configuration files and baselines are small; 4 KB leaves room for every key and deep nesting.
      share=$(( seconds - seconds * 7 / 10 )) dir="$corpus-settings" dict=$PWD/fuzz/settings.dict max_len=4096
      inputs=("$seeds-settings") ;;
  esac
  [ "$share" -gt 0 ] || share=1
  mkdir -p "$dir"
  (
    # Whole stacks for every allocation: the library's frames lack frame pointers, so the fast unwinder
    # stops inside its allocator and no suppression could tell its known leaks from this program's.
    # It halves the runs a second.
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    cd "$build"
    exec "fuzz/$harness" "$dir" "${inputs[@]}" \
    -dict="$dict" -max_total_time="$share" -timeout=30 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$artifacts/$harness-" "$@" </dev/null
  ) || status=$?
done

# Slow units are worth a look but are no failure: the sanitizers alone make an input that takes
# the program a quarter of a second take ten.
find "$artifacts" -type f -name '*slow-unit-*' -exec echo "fuzz: slow input {}" \;
findings=$(find "$artifacts" -type f ! -name '*slow-unit-*' | wc -l)
echo "fuzz: $findings finding(s) in $artifacts"
[ "$status" -eq 0 ] && [ "$findings" -eq 0 ]
