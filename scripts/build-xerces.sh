#!/usr/bin/env bash
# Builds Debian's source of Xerces-C, of the version of the installed libxerces-c-dev, as a static
# archive without a network accessor, and installs its library and headers into PREFIX (default
# build-deps/xerces-c). tarnwick and tarnwick-lint link it (cmake/StaticXerces.cmake): Debian's own
# archive holds the libcurl accessor, which would bring libcurl and the libraries behind it.
# Does nothing when PREFIX holds a build of the same version with the same options.
# The source comes through apt with a configuration of its own in a temporary folder: the deb-src
# twins of the machine's deb entries, its own lists and cache; the machine's are left as they are.
# Usage: scripts/build-xerces.sh [PREFIX]. On Debian, as any user who may write PREFIX; needs dpkg-dev.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
prefix=${1:-$root/build-deps/xerces-c}
case "$prefix" in /*) ;; *) prefix="$(pwd)/$prefix" ;; esac

fail() { echo "build-xerces: $*" >&2; exit 1; }

# shellcheck disable=SC2016
installed=$(dpkg-query -W -f='${db:Status-Status} ${Version} ${source:Package} ${source:Version}' libxerces-c-dev 2>/dev/null) ||
  fail "libxerces-c-dev is not installed"
read -r status version source_package source_version <<<"$installed"
[ "$status" = installed ] || fail "libxerces-c-dev is not installed"
# Debian's options but for the accessor; the transcoder and message loader named so that a missing
# ICU fails the build instead of choosing another.
options=(--disable-network --disable-sse2 --disable-shared --enable-static --with-pic
         --enable-transcoder-icu --enable-msgloader-inmemory)
stamp="$prefix/tarnwick-stamp"
stamp_text="libxerces-c-dev $version
configure ${options[*]}"
archive="$prefix/lib/libxerces-c.a"
if [ -f "$archive" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$stamp_text" ]; then
  exit 0
fi

for tool in apt-get dpkg-source dpkg-buildflags make g++ cmp; do
  command -v "$tool" >/dev/null || fail "$tool is missing (apt-get install dpkg-dev g++ make)"
done
system_header=/usr/include/xercesc/util/Xerces_autoconf_config.hpp
[ -f "$system_header" ] || fail "$system_header is missing"

echo "build-xerces: building $source_package $source_version without a network accessor into $prefix"
start=$SECONDS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Run by root, apt downloads as _apt, which must reach the folders.
chmod 755 "$work"
log="$work/log"
run() { # description command...
  local description=$1
  shift
  "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; fail "$description failed"; }
}

# The deb-src twin of every enabled deb entry, one-line and deb822 alike.
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/source"
shopt -s nullglob
lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
deb822=(/etc/apt/sources.list.d/*.sources)
shopt -u nullglob
for file in "${lists[@]}"; do
  if [ -f "$file" ]; then sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file"; fi
done >"$work/sources.list.d/deb-src.list"
for file in "${deb822[@]}"; do
  # Paragraphs whose Types name deb and that are not disabled, with Types: deb-src; comments dropped.
  awk '
    function flush() {
      if (paragraph != "" && has_deb && !disabled) printf "Types: deb-src\n%s\n", paragraph
      paragraph = ""; has_deb = 0; disabled = 0
    }
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") has_deb = 1; next }
    tolower($1) == "enabled:" { if (tolower($2) == "no") disabled = 1 }
    { paragraph = paragraph $0 "\n" }
    END { flush() }
  ' "$file"
done >"$work/sources.list.d/deb-src.sources"
[ -s "$work/sources.list.d/deb-src.list" ] || [ -s "$work/sources.list.d/deb-src.sources" ] ||
  fail "no enabled deb entry in /etc/apt/sources.list or /etc/apt/sources.list.d"
: >"$work/sources.list"
# Read after the machine's configuration: the update's hooks (which refresh the machine's own
# caches) are left out. Signature checks stay as configured.
cat >"$work/apt.conf" <<EOF
Dir::Etc::SourceList "$work/sources.list";
Dir::Etc::SourceParts "$work/sources.list.d";
Dir::State::Lists "$work/lists";
Dir::Cache "$work/cache";
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
EOF
apt=(-c "$work/apt.conf" -q)
# update exits 0 when an index cannot be fetched; -o APT::Update::Error-Mode=any makes that an error.
run "fetching the source index (no network, or no deb-src on the mirrors?)" \
  apt-get "${apt[@]}" -o APT::Update::Error-Mode=any update
if [ "$(id -u)" = 0 ]; then chown _apt "$work/source" 2>/dev/null || true; fi
(cd "$work/source" && apt-get "${apt[@]}" source --download-only "$source_package=$source_version") >>"$log" 2>&1 ||
  { tail -n 20 "$log" >&2; fail "could not download the source of $source_package $source_version"; }
dsc="$work/source/${source_package}_${source_version#*:}.dsc"
[ -f "$dsc" ] || fail "apt-get source gave no ${dsc##*/}"
run "dpkg-source -x" dpkg-source -x "$dsc" "$work/xerces-c"

cd "$work/xerces-c"
# Debian's compiler flags and hardening, without debugging information.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
eval "$(dpkg-buildflags --export=sh)"
run "configure" ./configure -q --prefix="$prefix" --libdir="$prefix/lib" "${options[@]}"
if grep -q '^#define XERCES_USE_NETACCESSOR' config.h; then
  fail "configure chose a network accessor: $(grep '^#define XERCES_USE_NETACCESSOR' config.h)"
fi
for wanted in XERCES_USE_TRANSCODER_ICU XERCES_USE_MSGLOADER_INMEMORY; do
  grep -q "^#define $wanted 1" config.h || fail "configure did not choose $wanted, as Debian's build does"
done
# tarnwick-lint's workers share the library: it must have a mutex manager that locks.
if grep -q '^#define XERCES_USE_MUTEXMGR_NOTHREAD' config.h; then
  fail "configure chose no thread support (XERCES_USE_MUTEXMGR_NOTHREAD)"
fi
run "make" make -C src -j"$(nproc)"
stage="$work/stage"
run "make install" make -C src install DESTDIR="$stage"
# The project compiles against the system's headers: the archive must have been configured alike.
if ! cmp -s "$stage$prefix/include/xercesc/util/Xerces_autoconf_config.hpp" "$system_header"; then
  diff "$system_header" "$stage$prefix/include/xercesc/util/Xerces_autoconf_config.hpp" >&2 || true
  fail "the built Xerces_autoconf_config.hpp differs from $system_header (above); nothing was installed"
fi

# What an earlier build installed goes first; PREFIX may hold other things.
rm -f "$stamp"
rm -rf "$prefix/include/xercesc" "$prefix"/lib/libxerces-c* "$prefix/lib/pkgconfig/xerces-c.pc"
mkdir -p "$prefix"
cp -a "$stage$prefix/." "$prefix/"
printf '%s\n' "$stamp_text" >"$stamp"
echo "build-xerces: $archive built in $((SECONDS - start)) s"
