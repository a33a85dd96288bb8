#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks that every file lands
# where a Linux desktop looks for it and that the installed program reads its
# data from share/tavelo-psp; then builds the Debian package and checks its
# dependencies. Usage: install_test.sh BUILD_DIR [deb]
set -euo pipefail

build=$1
want_deb=${2:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavelo-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dest=$scratch/dest
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
root=$dest/usr

for f in bin/tavelo-psp \
         share/tavelo-psp/Version.ini share/tavelo-psp/link.ini \
         share/tavelo-psp/help/overview.htm share/tavelo-psp/corona.smf \
         share/tavelo-psp/back.bmp share/tavelo-psp/DefaulImage.bmp share/tavelo-psp/ScreenBackground.bmp \
         share/applications/tavelo-psp.desktop \
         share/metainfo/io.sourceforge.tavelo_psp.metainfo.xml \
         share/icons/hicolor/scalable/apps/tavelo-psp.svg \
         share/man/man1/tavelo-psp.1.gz \
         share/doc/tavelo-psp/copyright; do
  [ -f "$root/$f" ] || fail "$f is not installed"
done
for s in 16 22 24 32 48 64 128 256; do
  [ -f "$root/share/icons/hicolor/${s}x${s}/apps/tavelo-psp.png" ] || fail "no ${s}x${s} icon"
done
[ -x "$root/bin/tavelo-psp" ] || fail "the program is not executable"
# Nothing of the build's own (tests, tools, settings written by a run) ships.
extra=$(cd "$root" && find . -type f | grep -E 'test_|mkicon|mkmedia|Settings\.ini' || true)
[ -z "$extra" ] || fail "files that do not belong in the install: $extra"

# The installed program takes its data from share/tavelo-psp, not from the build.
printf '[Version]\nVersion=Installed version line\n' > "$root/share/tavelo-psp/Version.ini"
out=$("$root/bin/tavelo-psp" --version)
grep -q "Installed version line" <<<"$out" || fail "installed program did not read its data folder: $out"

# An installed program keeps its settings in the user's configuration folder
# even when its prefix is writable (as here, or for root), and leaves no lock
# file anywhere near them.
if [ -x "$build/tavelo-mkmedia" ]; then
  "$build/tavelo-mkmedia" --duration 0.5 --size 160x120 "$scratch/clip.avi" >/dev/null 2>&1 ||
    fail "tavelo-mkmedia"
  mkdir -p "$scratch/run" && chmod 700 "$scratch/run"
  XDG_CONFIG_HOME=$scratch/cfg XDG_RUNTIME_DIR=$scratch/run TMPDIR=$scratch \
    "$root/bin/tavelo-psp" convert --output "$scratch/out" "$scratch/clip.avi" >"$scratch/convert.log" 2>&1 ||
    { cat "$scratch/convert.log"; fail "the installed program did not convert"; }
  [ -f "$scratch/cfg/Tavelo/Settings.ini" ] || fail "no Settings.ini in the configuration folder"
  stray=$(find "$root" "$scratch/cfg" -name 'Settings.ini*' ! -path "$scratch/cfg/Tavelo/Settings.ini")
  [ -z "$stray" ] || fail "settings files outside the configuration folder: $stray"
fi

# Built with the distribution's hardening: position-independent, read-only
# relocations bound at start, stack protector and fortified calls.
# (Sanitizer builds, and builds with TAVELO_HARDENING=OFF, go without.)
if command -v readelf >/dev/null &&
   ! grep -qE '^TAVELO_(SANITIZE|TSAN|FUZZ):BOOL=ON|^TAVELO_HARDENING:BOOL=OFF' "$build/CMakeCache.txt"; then
  exe=$root/bin/tavelo-psp
  readelf -h "$exe" | grep -q 'Type:.*DYN' || fail "not a position-independent executable"
  readelf -lW "$exe" | grep -q GNU_RELRO || fail "no RELRO segment"
  readelf -dW "$exe" | grep -qE 'BIND_NOW|FLAGS_1.*NOW' || fail "not bound at start (no -z now)"
  symbols=$(readelf -sW --dyn-syms "$exe")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
  grep -qE '__[a-z]+_chk' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" || fail "no fortified calls"
fi

# The desktop files pass their validators where those are installed.
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/share/applications/tavelo-psp.desktop" || fail "desktop entry"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$root/share/metainfo/io.sourceforge.tavelo_psp.metainfo.xml" \
    >/dev/null || fail "metainfo"
fi
grep -q '^Exec=tavelo-psp %F$' "$root/share/applications/tavelo-psp.desktop" || fail "Exec line"
man=$(zcat "$root/share/man/man1/tavelo-psp.1.gz")
grep -q '^\.SH EXIT STATUS' <<<"$man" || fail "man page"

[ "$want_deb" = deb ] || { echo "install: ok"; exit 0; }

# The Debian package: runtime libraries only, never a -dev package.
command -v dpkg-shlibdeps >/dev/null || { echo "install: ok (dpkg-dev missing, no package)"; exit 0; }
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null 2>&1) ||
  fail "cpack -G DEB"
deb=$(ls "$scratch"/pkg/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6core6 libqt6dbus6 libqt6widgets6 libavcodec59 libavformat59 libass9 libuchardet0 fonts-dejavu-core libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib"
done
# Fonts for the scripts DejaVu lacks: Chinese, Japanese, Korean, Thai, Devanagari.
recommends=$(dpkg-deb -f "$deb" Recommends)
for font in fonts-wqy-microhei fonts-tlwg-loma-otf fonts-lohit-deva; do
  grep -q "$font" <<<"$recommends" || fail "Recommends lacks $font"
done
# Safe removal of the PSP uses the desktop's disk service.
grep -q "udisks2" <<<"$recommends" || fail "Recommends lacks udisks2"

if grep -qE '(^|[ ,])[a-z0-9.+-]+-dev\b' <<<"$depends"; then fail "Depends names a -dev package"; fi
contents=$(dpkg-deb -c "$deb")
grep -q './usr/share/tavelo-psp/help/overview.htm' <<<"$contents" || fail "package lacks the help"
# lintian finds no errors in the package.
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
  cat "$scratch/lintian.log"
  if grep -q '^E: ' "$scratch/lintian.log"; then fail "lintian reports errors"; fi
fi
# apt can resolve it on this system (simulation, nothing is installed).
if command -v apt-get >/dev/null; then
  apt-get -s install "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt cannot install the package"; }
fi
echo "install and package: ok"
