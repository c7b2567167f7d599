#!/usr/bin/env bash
# Formatting and static analysis of the project's own sources: clang-format, clang-tidy and
# cppcheck. Prints every finding and fails when there is any.
# Usage: scripts/check-hygiene.sh [build folder for the compile database, default build-hygiene]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
build=${1:-build-hygiene}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

for tool in git cmake clang-format clang-tidy cppcheck; do
  command -v "$tool" >/dev/null || { echo "check-hygiene: $tool is missing" >&2; exit 1; }
done

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
mapfile -t units < <(git ls-files '*.cpp')
[ ${#sources[@]} -gt 0 ] || { echo "check-hygiene: no tracked sources (not a git work tree?)" >&2; exit 1; }
failed=()

echo "== clang-format ($(clang-format --version | grep -o 'version [0-9.]*'), ${#sources[@]} files)"
clang-format --dry-run --Werror "${sources[@]}" || failed+=(clang-format)

echo "== clang-tidy"
# A compile database of its own, with every optional part that has sources switched on. The
# fuzzing harness needs clang; without it that part is left out and its sources are listed below.
options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTARNWICK_BUILD_TESTS=ON
         -DTARNWICK_BUILD_BENCH=ON)
if command -v clang++ >/dev/null; then
  options+=(-DCMAKE_CXX_COMPILER=clang++ -DTARNWICK_FUZZ=ON)
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B "$build" "${options[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  echo "check-hygiene: configuring $build failed" >&2
  exit 1
fi
# The Python extension is left out of fuzzing builds: a second database, without the harness, holds it.
python_build="$build-python"
python_options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTARNWICK_BUILD_TESTS=OFF
                -DTARNWICK_PYTHON=AUTO)
command -v clang++ >/dev/null && python_options+=(-DCMAKE_CXX_COMPILER=clang++)
cmake -S . -B "$python_build" "${python_options[@]}" >"$log" 2>&1 || { cat "$log" >&2; failed+=(configure); }
in_database() { sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$1/compile_commands.json" 2>/dev/null | grep -qxF "$2"; }
tidy_units=()
python_units=()
for unit in "${units[@]}"; do
  if in_database "$build" "$root/$unit"; then
    tidy_units+=("$root/$unit")
  elif in_database "$python_build" "$root/$unit"; then
    python_units+=("$root/$unit")
  else
    echo "note: $unit is not in the compile database; clang-tidy skips it"
  fi
done
root_pattern=$(printf '%s' "$root" | sed 's/[][\\.*^$+?(){}|]/\\&/g')
tidy() { # database units...
  local database=$1
  shift
  [ $# -gt 0 ] || return 0
  printf '%s\n' "$@" |
    xargs -P"$(nproc)" -n1 clang-tidy -p "$database" --quiet --header-filter="^$root_pattern/(src|tests|bench|fuzz)/" \
      2>"$log" || failed+=(clang-tidy)
  # Its own chatter ("N warnings generated.") goes; errors stay.
  grep -v ' warnings\{0,1\} generated\.$' "$log" >&2
}
tidy "$build" "${tidy_units[@]}"
tidy "$python_build" "${python_units[@]}"

echo "== cppcheck ($(cppcheck --version))"
# The library's headers are not handed to cppcheck, so their absence is the one thing suppressed.
cppcheck --enable=warning,performance,portability --error-exitcode=1 --std=c++17 --language=c++ \
  --library=posix --library=googletest --inline-suppr --quiet --suppress=missingIncludeSystem \
  -I src/common -I src/mathml -I src/mathml/include -I src/printer -I src/driver -I tests/support \
  "${units[@]}" || failed+=(cppcheck)

if [ ${#failed[@]} -gt 0 ]; then
  echo "check-hygiene: findings from ${failed[*]}" >&2
  exit 1
fi
echo "check-hygiene: clean"
