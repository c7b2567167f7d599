#!/usr/bin/env bash
# Installs whatever is missing, builds tarnwick in Release, then either checks a bundled example
# (no argument) or runs the whole test suite (--test). Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=example
case "${1:-}" in
  "") ;;
  --test) mode=test ;;
  *) echo "usage: scripts/setup.sh [--test]" >&2; exit 2 ;;
esac

packages=(g++ make cmake pkg-config libxerces-c-dev)
if [ "$mode" = test ]; then
  packages+=(libgtest-dev libgmock-dev clang clang-format clang-tidy cppcheck dpkg-dev file man-db groff-base libclang-rt-14-dev valgrind)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
if [ "$mode" = example ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=OFF >/dev/null
  cmake --build build -j"$jobs" >/dev/null
  echo "\$ build/tarnwick examples/hodgkin-huxley.xml"
  build/tarnwick examples/hodgkin-huxley.xml
  exit $?
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$jobs" >/dev/null
ctest --test-dir build --output-on-failure -j"$jobs"
# further checks of the test stage
scripts/check-package.sh
scripts/check-hygiene.sh
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then memcheck over
# every end-to-end case, then a minute of fuzzing.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_BUILD_TESTS=ON >/dev/null
cmake --build build-asan -j"$jobs" >/dev/null
ctest --test-dir build-asan --output-on-failure -j"$jobs"
scripts/check-valgrind.sh build
scripts/fuzz.sh 60 build-fuzz
