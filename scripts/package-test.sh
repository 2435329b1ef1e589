#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB), unpacks it into a temporary root with
# dpkg -x, checks its file list, dependencies and desktop metadata, and starts the
# installed program offscreen. Usage: scripts/package-test.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

cmake --build "$build" --target quillmar quillmar-cli quillmar_icons quillmar_man
rm -f "$build"/quillmar_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/quillmar_*.deb)"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
dpkg -x "$deb" "$tmp/root"

fail() { echo "package test: $*" >&2; exit 1; }

expected=(
  usr/bin/quillmar
  usr/bin/quillmar-cli
  usr/share/man/man1/quillmar-cli.1.gz
  usr/share/applications/quillmar.desktop
  usr/share/metainfo/io.github.quillmar.Quillmar.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/quillmar.svg
  usr/lib/udev/rules.d/70-quillmar.rules
)
for size in 16 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/quillmar.png")
done
for f in "${expected[@]}"; do
  [ -f "$tmp/root/$f" ] || fail "missing /$f"
done
# Nothing else: no build leftovers, no headers, no test programs.
count="$(find "$tmp/root" -type f | wc -l)"
[ "$count" -eq "${#expected[@]}" ] || { find "$tmp/root" -type f | sed "s#$tmp/root##" >&2; fail "$count files, expected ${#expected[@]}"; }
grep -q 'ID_MM_DEVICE_IGNORE' "$tmp/root/usr/lib/udev/rules.d/70-quillmar.rules" || fail "udev rule lacks ID_MM_DEVICE_IGNORE"

depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt5widgets5 libqt5network5 libqt5serialport5 libqcustomplot libusb-1.0-0; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

desktop-file-validate "$tmp/root/usr/share/applications/quillmar.desktop"
appstreamcli validate --no-net --explain "$tmp/root/usr/share/metainfo/io.github.quillmar.Quillmar.metainfo.xml" >/dev/null \
  || fail "appstreamcli validate failed"

# The installed program: without a display it says so and exits 2; offscreen it runs
# until it is stopped.
mkdir -m 700 "$tmp/run"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/root/usr/bin/quillmar" 2>"$tmp/nodisplay"
code=$?
set -e
[ "$code" -eq 2 ] && grep -q xvfb-run "$tmp/nodisplay" || fail "without a display: exit $code, $(cat "$tmp/nodisplay")"
set +e
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config" \
  timeout 5 "$tmp/root/usr/bin/quillmar" 2>"$tmp/offscreen"
code=$?
set -e
[ "$code" -eq 124 ] || { cat "$tmp/offscreen" >&2; fail "the installed program ended with $code instead of running"; }
# The command line: runs without a display, and its man page reads without warnings.
cli_version="$(env -u DISPLAY -u WAYLAND_DISPLAY "$tmp/root/usr/bin/quillmar-cli" --version)"
[[ "$cli_version" == "quillmar-cli "* ]] || fail "quillmar-cli --version said: $cli_version"
if command -v groff >/dev/null; then
  warnings="$(zcat "$tmp/root/usr/share/man/man1/quillmar-cli.1.gz" | groff -man -Tutf8 -ww -z 2>&1)"
  [ -z "$warnings" ] || fail "the man page: $warnings"
fi
echo "package test: $(basename "$deb") installs ${#expected[@]} files and starts"
