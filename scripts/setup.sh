#!/usr/bin/env bash
# Installs whatever is missing, builds tarnwick and tarnwick-lint in Release, then either checks a
# bundled example (no argument) or runs the whole test suite (--test). Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=example
case "${1:-}" in
  "") ;;
  --test) mode=test ;;
  *) echo "usage: scripts/setup.sh [--test]" >&2; exit 2 ;;
esac

packages=(g++ make cmake pkg-config libxerces-c-dev libicu-dev libcli11-dev nlohmann-json3-dev libtomlplusplus-dev)
# dpkg-source and dpkg-buildflags, for Debian's Xerces-C source built without a network accessor.
packages+=(dpkg-dev)
# XML catalogs: libxml2 resolves them; the system catalog and the W3C's DTDs listed in it.
packages+=(libxml2-dev xml-core w3c-sgml-lib)
# The Python package (import tarnwick): the interpreter's headers and pybind11.
packages+=(python3-dev pybind11-dev)
if [ "$mode" = test ]; then
  packages+=(libgtest-dev libgmock-dev clang clang-format clang-tidy cppcheck file man-db groff-base libclang-rt-14-dev valgrind
             lintian nodejs)
  # The Python package's tests, type check and installs: pip from the checkout in a venv, offline, builds
  # with Debian's setuptools and wheel.
  packages+=(python3-pytest python3-mypy python3-venv python3-setuptools python3-wheel)
  # The HTML report's tests open its pages in a real browser, headless.
  packages+=(chromium)
  # npm for the SARIF Multitool; a Node.js from elsewhere brings its own npm, which Debian's would conflict with.
  command -v npm >/dev/null || packages+=(npm)
  # Real editors that drive tarnwick-lint server in the tests: Neovim's built-in client and Emacs with Eglot.
  packages+=(neovim emacs-nox elpa-eglot)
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

# The XML library for the programs, once for each version of libxerces-c-dev (build-deps/xerces-c). It
# needs the network once; without it the programs link the shared library and start some 25 ms slower,
# which the test suite, checking the programs as they ship, does not accept.
if ! scripts/build-xerces.sh; then
  [ "$mode" = example ] || exit 1
  echo "setup: the programs link the shared Xerces-C instead" >&2
fi

# The SARIF Multitool validates tarnwick-lint's SARIF output in the tests, which skip without it. It goes
# into the build folder, where CMake looks for it by default; the npm package holds a native program.
sarif_multitool_version=5.7.0
if [ "$mode" = test ]; then
  tools=build/tools
  multitool=$tools/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool
  if [ ! -x "$multitool" ] || ! grep -q "\"version\": *\"$sarif_multitool_version\"" "${multitool%/*}/package.json"; then
    echo "Installing the SARIF Multitool $sarif_multitool_version into $tools"
    mkdir -p "$tools"
    npm install --prefix "$tools" --no-audit --no-fund --loglevel=error \
      "@microsoft/sarif-multitool-linux@$sarif_multitool_version" >/dev/null
    chmod u+x "$multitool" # its own postinstall script does this, where npm runs it
  fi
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
scripts/check-package.sh build
scripts/check-hygiene.sh
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then memcheck over
# every end-to-end case, then two minutes of fuzzing (whole allocation stacks halve its pace).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_BUILD_TESTS=ON >/dev/null
cmake --build build-asan -j"$jobs" >/dev/null
# The two entity blow-ups expand to the parser's whole character budget, which takes minutes under the
# sanitizers for each of the four suites that read every fixture: here they keep their golden test and
# the blow-up tests of their own, and the Release run above compares both paths on them.
ctest --test-dir build-asan --output-on-failure -j"$jobs" \
  -E '(BothPathsPrintTheSame|SameVerdictAsTarnwick|ElementsAtTheirStartTags)/hostile_(billion_laughs|comment_blowup)'
# The lint command's worker threads under ThreadSanitizer: only its targets and the tests labelled lint.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_TSAN=ON -DTARNWICK_BUILD_TESTS=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target tarnwick-lint test_lint_output test_lint_cli >/dev/null
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L lint
scripts/check-valgrind.sh build
scripts/fuzz.sh 120 build-fuzz
