#!/usr/bin/env bash
# Runs the built checker under valgrind's memcheck on every end-to-end case (tests/e2e/*/cases.txt)
# and on the examples, one run per core. Fails on any memory error, on definitely lost bytes, and on
# an exit status other than the one the case expects.
# Usage: scripts/check-valgrind.sh [BUILD-FOLDER] (default build).
set -euo pipefail
cd "$(dirname "$0")/.."

binary="${1:-build}/tarnwick"
lint="${1:-build}/tarnwick-lint"
for program in "$binary" "$lint"; do
  [ -x "$program" ] || { echo "check-valgrind: no $program; build first" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "check-valgrind: valgrind is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Leaks of the XML library itself, a fixed few bytes per run, from the one list that the sanitizer
# runs use too. memcheck matches mangled names: "ns::Class::function" becomes
# _ZN2ns5Class8functionE*, and a constructor "ns::Class::Class" becomes _ZN2ns5ClassC*.
awk '/^leak:/ {
  n = split(substr($0, 6), part, "::")
  name = "_ZN"
  for (i = 1; i < n; i++) name = name length(part[i]) part[i]
  name = name (part[n] == part[n - 1] ? "C*" : length(part[n]) part[n] "E*")
  printf "{\n   %s\n   Memcheck:Leak\n   match-leak-kinds: definite\n   ...\n   fun:%s\n}\n", substr($0, 6), name
}' tests/lsan.supp > "$work/xerces.supp"

trim() {
  local text="${1#"${1%%[![:space:]]*}"}"
  printf '%s' "${text%"${text##*[![:space:]]}"}"
}

# One line per run: expected status, a label, the program, then the arguments (tab-separated).
runs="$work/runs"
: > "$runs"
for cases in tests/e2e/*/cases.txt; do
  # The lint command's cases run in their folder with redirections; a few of its runs follow below.
  case "$cases" in */lint/*) continue ;; esac
  dir=$(cd "$(dirname "$cases")" && pwd)
  while IFS='|' read -r name status args; do
    name=$(trim "$name")
    case "$name" in '' | '#'*) continue ;; esac
    printf '%s\t%s\t%s' "$(trim "$status")" "$(dirname "$cases")/$name" "$binary" >> "$runs"
    for arg in ${args//@DIR@/$dir}; do printf '\t%s' "$arg" >> "$runs"; done
    printf '\n' >> "$runs"
  done < "$cases"
done
for example in examples/*.xml; do
  expected=0
  case "$example" in *broken*) expected=1 ;; esac
  printf '%s\t%s\t%s\t%s\n' "$expected" "$example" "$binary" "$PWD/$example" >> "$runs"
done
# The lint command over its fixtures in each format, several threads, and over the examples.
fixtures=$PWD/tests/e2e/lint
for format in text json sarif; do
  printf '1\tlint %s\t%s\t--format\t%s\t-j\t2\t%s\t%s\t%s\t%s\n' "$format" "$lint" "$format" \
    "$fixtures/two-faults.xml" "$fixtures/syntax-error.xml" "$fixtures/invalid.xml" "$fixtures/cellml-faults.cellml" \
    >> "$runs"
done
# The fixtures hold tarnwick's rules; CellML's would find their cn without units.
printf '0\tlint clean\t%s\t--profile\tcore\t%s\n' "$lint" "$fixtures/clean.xml" >> "$runs"
printf '1\tlint examples\t%s\t%s\n' "$lint" "$PWD/examples" >> "$runs"

# One run: its memcheck log and exit status land in $work/N.log and $work/N.status.
run_one() {
  local n=$1
  shift
  local status=0
  valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=definite --suppressions="$work/xerces.supp" \
    --log-file="$work/$n.log" "$@" </dev/null >/dev/null 2>&1 || status=$?
  echo "$status" > "$work/$n.status"
}

jobs=$(nproc)
count=0
while IFS=$'\t' read -r -a run; do
  count=$((count + 1))
  run_one "$count" "${run[@]:2}" &
  if [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; then wait -n || true; fi
done < "$runs"
wait

failures=0
n=0
while IFS=$'\t' read -r -a run; do
  n=$((n + 1))
  expected=${run[0]}
  label=${run[1]}
  status=$(cat "$work/$n.status")
  if [ "$status" -eq 99 ] || [ -s "$work/$n.log" ]; then
    echo "FAIL $label: memcheck found errors" >&2
    cat "$work/$n.log" >&2
    failures=$((failures + 1))
  elif [ "$status" -ne "$expected" ]; then
    echo "FAIL $label: exit status $status, expected $expected" >&2
    failures=$((failures + 1))
  fi
done < "$runs"

echo "check-valgrind: $count runs, $failures failed"
[ "$failures" -eq 0 ]
