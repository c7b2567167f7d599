#!/usr/bin/env bash
# Builds the Debian packages (tarnwick and python3-tarnwick), checks them with lintian, installs them on this
# machine, checks the installed programs, their manual pages and the Python module on the bundled examples,
# and removes the packages again.
# Usage: scripts/check-package.sh [build folder, default build-package]. Run as root on Debian.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-package}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

fail() { echo "check-package: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || fail "must run as root (it installs and removes the package)"
for tool in cmake cpack dpkg-deb dpkg-shlibdeps file apt-get man lintian gzip readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

# A package that was installed before is left installed (at this build's version) afterwards.
packages=(tarnwick python3-tarnwick)
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
installed_before=()
for package in "${packages[@]}"; do
  if installed "$package"; then
    installed_before+=("$package")
    echo "check-package: $package is already installed; it will be replaced by this build and kept"
  fi
done

echo "== building the packages in $build"
rm -f "$build"/tarnwick_*.deb "$build"/python3-tarnwick_*.deb
# A build folder made before (the test suite's) is packaged as it is, tests and all: only the packages'
# components go into them, and nothing is compiled twice.
options=(-DCMAKE_BUILD_TYPE=Release -DTARNWICK_PYTHON=ON)
[ -f "$build/CMakeCache.txt" ] || options+=(-DTARNWICK_BUILD_TESTS=OFF)
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log" >&2; fail "cpack failed"; }
shopt -s nullglob
debs=("$build"/tarnwick_*.deb)
pydebs=("$build"/python3-tarnwick_*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || fail "expected one tarnwick package in $build, found ${#debs[@]}"
[ ${#pydebs[@]} -eq 1 ] || fail "expected one python3-tarnwick package in $build, found ${#pydebs[@]}"
deb=${debs[0]} pydeb=${pydebs[0]}
for package in "$deb" "$pydeb"; do
  echo "package: $(basename "$package")"
  for field in Package Version Architecture Maintainer Depends Recommends Section; do
    echo "  $field: $(dpkg-deb -f "$package" "$field")"
  done
done

depends=$(dpkg-deb -f "$deb" Depends)
# The shared libraries the programs need, and so the package's dependencies, follow from the link: with
# the XML library from its archive, neither program needs more than the C library.
needed=$(readelf -d "$build/tarnwick" "$build/tarnwick-lint" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
echo "  needed by the programs: $(tr '\n' ' ' <<<"$needed")"
if grep -q '^libxerces-c' <<<"$needed"; then
  [[ "$depends" == *libxerces-c3.2* ]] || fail "Depends does not name the Xerces-C runtime: $depends"
else
  [[ "$depends" != *libxerces-c* ]] || fail "Depends names the Xerces-C runtime, which no program links: $depends"
fi
[[ "$depends" == *libxml2* ]] || fail "Depends does not name libxml2, which reads the XML catalogs: $depends"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ "$recommends" == *xml-core* && "$recommends" == *w3c-sgml-lib* ]] ||
  fail "Recommends does not name xml-core and w3c-sgml-lib: $recommends"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/tarnwick ./usr/bin/tarnwick-lint ./usr/share/man/man1/tarnwick.1.gz \
            ./usr/share/man/man1/tarnwick-lint.1.gz ./usr/share/doc/tarnwick/copyright \
            ./usr/share/doc/tarnwick/changelog.gz; do
  grep -q " $path\$" <<<"$contents" || fail "$path is not in the package"
done
# The newest changelog entry is this version.
version=$(dpkg-deb -f "$deb" Version)
entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/tarnwick/changelog.gz | gzip -dc | head -n1)
[[ "$entry" == "tarnwick ($version) "* ]] || fail "the changelog starts with '$entry', not version $version"

# python3-tarnwick: the module for the one Python it was built for, from the same source and version.
[ "$(dpkg-deb -f "$pydeb" Version)" = "$version" ] || fail "python3-tarnwick's version is not $version"
[ "$(dpkg-deb -f "$pydeb" Source)" = tarnwick ] || fail "python3-tarnwick does not name tarnwick as its source"
[ "$(dpkg-deb -f "$pydeb" Section)" = python ] || fail "python3-tarnwick is not in section python"
pydepends=$(dpkg-deb -f "$pydeb" Depends)
python_version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
python_next="${python_version%.*}.$(( ${python_version#*.} + 1 ))"
for wanted in "python3 (>= $python_version~)" "python3 (<< $python_next)" libxerces-c3.2 libxml2; do
  [[ "$pydepends" == *"$wanted"* ]] || fail "python3-tarnwick's Depends does not name $wanted: $pydepends"
done
pycontents=$(dpkg-deb -c "$pydeb")
site=./usr/lib/python3/dist-packages/tarnwick
for path in $site/__init__.py $site/_tarnwick.pyi $site/py.typed "$site/_tarnwick\.cpython-${python_version/./}-.*\.so" \
            ./usr/share/doc/python3-tarnwick/copyright ./usr/share/doc/python3-tarnwick/changelog.gz; do
  grep -q " $path\$" <<<"$pycontents" || fail "$path is not in python3-tarnwick"
done

echo "== lintian"
# Every error and warning fails; informational tags are shown. Its complaint about running as root is not one.
lintian_status=0
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" "$pydeb" >"$build/lintian.log" 2>&1 ||
  lintian_status=$?
grep -v '^running with root privileges' "$build/lintian.log" | sed 's/^/  /'
[ "$lintian_status" = 0 ] || fail "lintian finds errors or warnings in $(basename "$deb") or $(basename "$pydeb")"
echo "  lintian: no error, no warning"

echo "== installing"
cleanup() {
  local package
  for package in python3-tarnwick tarnwick; do
    if [[ " ${installed_before[*]} " != *" $package "* ]] && installed "$package"; then
      echo "== removing $package"
      dpkg --purge "$package" >/dev/null
    fi
  done
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=120 "$deb" "$pydeb" >"$build/install.log" 2>&1 ||
  { cat "$build/install.log" >&2; fail "the packages do not install"; }
dpkg-query -W -f='installed: ${Package} ${Version}\n' "${packages[@]}"
echo "  /usr/bin/tarnwick: $(file -b /usr/bin/tarnwick)"

# Runs the installed program on an example; compares status, standard output and standard error.
check_example() {
  local name=$1 expected_status=$2 expected_out=$3 expected_err=$4 status=0
  local out err
  out=$(mktemp) err=$(mktemp)
  /usr/bin/tarnwick "examples/$name" >"$out" 2>"$err" || status=$?
  local ok=yes
  [ "$status" = "$expected_status" ] || { echo "$name: status $status, expected $expected_status" >&2; ok=no; }
  diff -u <(printf '%s' "$expected_out") "$out" >&2 || { echo "$name: standard output differs" >&2; ok=no; }
  diff -u <(printf '%s' "$expected_err") "$err" >&2 || { echo "$name: standard error differs" >&2; ok=no; }
  rm -f "$out" "$err"
  [ "$ok" = yes ] || fail "the installed program fails on examples/$name"
  echo "  examples/$name: status $status, output as expected"
}

headers=$'Math element 1:\nMath element 2:\n'
check_example hodgkin-huxley.xml 0 "$headers" ""
check_example hodgkin-huxley-broken.xml 1 "$headers"'<apply><eq/>
        <apply><diff/><ci>time</ci><ci>h</ci></apply>
        <apply><minus/>
          <apply><times/><ci>alpha_h</ci><apply><minus/><cn cellml:units="dimensionless">1</cn><ci>h</ci></apply></apply>
          <apply><times/><ci>beta_h</ci><ci>h</ci></apply>
        </apply>
      </apply>
' 'An error ocurred while processing the MathML
**Invalid Equation Error**
  Message: diff operator requires a "bvar" qualifier when two arguments are present
  Invalid MathML code:
'

# The same for tarnwick-lint, which reports every finding of the examples.
check_lint() {
  local expected_status=$1 expected_out=$2 status=0 out err
  shift 2
  out=$(mktemp) err=$(mktemp)
  /usr/bin/tarnwick-lint "$@" >"$out" 2>"$err" || status=$?
  local ok=yes
  [ "$status" = "$expected_status" ] || { echo "tarnwick-lint $*: status $status, expected $expected_status" >&2; ok=no; }
  diff -u <(printf '%s' "$expected_out") "$out" >&2 || { echo "tarnwick-lint $*: standard output differs" >&2; ok=no; }
  [ -s "$err" ] && { cat "$err" >&2; echo "tarnwick-lint $*: standard error is not empty" >&2; ok=no; }
  rm -f "$out" "$err"
  [ "$ok" = yes ] || fail "the installed tarnwick-lint fails on $*"
  echo "  tarnwick-lint $*: status $status, output as expected"
}

check_lint 0 $'0 findings in 0 of 1 file\n' examples/hodgkin-huxley.xml
# The examples are CellML models: the default profile holds them to CellML's rules, the core profile to tarnwick's.
check_lint 1 'examples/hodgkin-huxley-broken.xml:70:16: error: diff operator requires a "bvar" qualifier [diff-shape]
   70 |         <apply><diff/><ci>time</ci><ci>h</ci></apply>
      |                ^
examples/hodgkin-huxley-broken.xml:70:16: error: diff operator expects exactly one expression [diff-shape]
   70 |         <apply><diff/><ci>time</ci><ci>h</ci></apply>
      |                ^
2 findings in 1 of 2 files
' -j 2 examples
check_lint 1 'examples/hodgkin-huxley-broken.xml:70:16: error: diff operator requires a "bvar" qualifier when two arguments are present [diff-shape]
   70 |         <apply><diff/><ci>time</ci><ci>h</ci></apply>
      |                ^
1 finding in 1 of 2 files
' --profile core -j 2 examples
for name in tarnwick tarnwick-lint; do
  page=$(man -w "$name" 2>/dev/null) ||
    fail "man -w $name finds no page (does a path-exclude in /etc/dpkg/dpkg.cfg.d drop /usr/share/man?)"
  [ "$page" = "/usr/share/man/man1/$name.1.gz" ] || fail "man -w $name finds $page"
  echo "  man -w $name: $page"
  MANWIDTH=80 man "$page" 2>&1 >/dev/null | grep . >&2 && fail "the installed page of $name renders with warnings"
  MANWIDTH=80 man "$name" 2>/dev/null | grep -q "^NAME" || fail "man $name shows no page"
done

# The installed module, imported by the system's python3 away from the source tree, finds in the examples what
# the installed tarnwick-lint finds, finding for finding.
json_lint=$(mktemp)
(cd /tmp && /usr/bin/tarnwick-lint --format json "$root/examples" >"$json_lint") && status=0 || status=$?
[ "$status" = 1 ] || { rm -f "$json_lint"; fail "tarnwick-lint --format json examples exits with $status, not 1"; }
python_out=$(cd /tmp && /usr/bin/python3 - "$root/examples" "$json_lint" "$version" <<'PYTHON'
import json, sys
import tarnwick
examples, json_lint, version = sys.argv[1:]
assert tarnwick.__file__ == "/usr/lib/python3/dist-packages/tarnwick/__init__.py", tarnwick.__file__
assert tarnwick.__version__ == version, tarnwick.__version__
with open(json_lint, encoding="utf-8") as lines:
    expected = [row for row in map(json.loads, lines) if "summary" not in row]
found = [finding.to_dict() for finding in tarnwick.lint(examples)]
assert expected and found == expected, f"tarnwick-lint finds {expected}, the module {found}"
print(f"{len(found)} findings, as tarnwick-lint's")
PYTHON
) || { rm -f "$json_lint"; fail "the installed Python module does not lint the examples as tarnwick-lint does"; }
rm -f "$json_lint"
echo "  python3 -c 'import tarnwick; tarnwick.lint(examples)': $python_out"
# The module's own test suite against the installed package, where pytest is there (the test set-up has it):
# no PYTHONPATH, so the import finds the package's copy; the programs it compares with are the build's.
if /usr/bin/python3 -c 'import pytest' 2>/dev/null && [ -x "$build/tarnwick-lint" ]; then
  (cd /tmp && env -u PYTHONPATH TARNWICK_BUILD_DIR="$build" TARNWICK_SOURCE_DIR="$root" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/tests/python/test_module.py" >"$build/pytest-installed.log" 2>&1) ||
    { cat "$build/pytest-installed.log" >&2; fail "the Python tests fail against the installed package"; }
  echo "  python3 -m pytest tests/python/test_module.py on the installed package: $(tail -n1 "$build/pytest-installed.log")"
fi

echo "check-package: passed"
