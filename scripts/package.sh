#!/usr/bin/env bash
# Builds the Debian package from a Release build of the program and checks it: the
# packaged program is stripped, the .deb is under 10 MB, lintian finds no error or
# warning, the menu entry and the AppStream metainfo validate, and the packaged
# program unpacked into a temporary root starts there with the packaged resources and
# stops on SIGTERM. package.sh [build folder, default build-release]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-release}"
fail() { echo "package.sh: $*" >&2; exit 1; }

if [ -f "$dir/CMakeCache.txt" ]; then
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt")
  [ "$type" = Release ] || fail "$dir is a ${type:-RelWithDebInfo} build; give a folder for the Release build"
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF >/dev/null
cmake --build "$dir" -j "${ORVANE_JOBS:-$(nproc)}" --target orvane
rm -f "$dir"/orvane_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/orvane_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Depends Recommends Suggests

work=$(mktemp -d /tmp/orvane-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
for path in usr/bin/orvane usr/lib/orvane/modules/orvane-desktop.so usr/lib/orvane/web-extension/orvane-web-extension.so \
            usr/share/applications/org.orvane.Orvane.desktop \
            usr/share/metainfo/org.orvane.Orvane.metainfo.xml \
            usr/share/icons/hicolor/256x256/apps/orvane.png usr/share/man/man1/orvane.1.gz \
            usr/share/doc/orvane/copyright usr/share/doc/orvane/changelog.gz \
            usr/share/orvane/udev/70-orvane-receiver.rules usr/share/orvane/autostart/orvane.desktop \
            usr/share/orvane/resources/google_language.json \
            usr/share/orvane/resources/DeviceConfigs/05/device.json \
            usr/share/orvane/resources/en.lproj/Localizable.strings; do
  [ -e "$work/root/$path" ] || fail "$path is not in the package"
done

# Small and stripped: no symbol table, no debug sections.
size=$(stat -c %s "$deb")
echo "package: $size bytes, program: $(stat -c %s "$work/root/usr/bin/orvane") bytes"
[ "$size" -lt $((10 * 1024 * 1024)) ] || fail "the package is $size bytes, over 10 MB"
if readelf -S --wide "$work/root/usr/bin/orvane" | grep -Eq ' \.(symtab|debug_[a-z]+) '; then
  fail "the packaged program is not stripped"
fi

# Debian's checks; tags kept on purpose are in packaging/lintian-overrides with their reasons.
lintian --fail-on error,warning --info "$deb" || fail "lintian found errors or warnings"
desktop-file-validate "$work/root/usr/share/applications/org.orvane.Orvane.desktop" ||
  fail "the menu entry does not validate"
# The screenshots' addresses are not fetched (no network in CI).
appstreamcli validate --pedantic --no-net "$work/root/usr/share/metainfo/org.orvane.Orvane.metainfo.xml" ||
  fail "the AppStream metainfo does not validate"

# The packaged program from the unpacked package, with nothing pointing it at the source tree.
mkdir -p "$work/home"
env -u ORVANE_RESOURCES -u DISPLAY -u WAYLAND_DISPLAY ORVANE_HOME="$work/home" \
  DBUS_SESSION_BUS_ADDRESS=disabled: "$work/root/usr/bin/orvane" --headless >"$work/out.txt" 2>&1 &
pid=$!
log=""
for _ in $(seq 100); do
  log=$(ls "$work"/home/Documents/Log/*.log 2>/dev/null | head -n1 || true)
  [ -n "$log" ] && grep -q "resources " "$log" && break
  sleep 0.1
done
# Headless, the desktop module stays unloaded: none of GTK, WebKitGTK or the tray is mapped;
# nor, idle, the sound server's client, espeak-ng or PocketSphinx (loaded on first use).
mapped=$(grep -Eo '/[^ ]*(libgtk-3|libwebkit2gtk|libayatana|orvane-desktop|libpulse|libespeak-ng|libpocketsphinx|libsphinxbase)[^ ]*' \
  "/proc/$pid/maps" | sort -u || true)
[ -z "$mapped" ] || { kill -KILL "$pid"; fail "the headless program maps libraries it loads only on use: $mapped"; }
# Those libraries are not linked, so the package names them itself.
depends=$(dpkg-deb --field "$deb" Depends)
for package in libpulse0 libespeak-ng1 libpocketsphinx3 libsphinxbase3; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || { kill -KILL "$pid"; fail "Depends lacks $package: $depends"; }
done
kill -TERM "$pid"
for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"; fail "the installed program did not stop within a second of SIGTERM"
fi
wait "$pid" || true
[ -n "$log" ] || { cat "$work/out.txt"; fail "the installed program wrote no log"; }
grep -q "resources $work/root/usr/bin/../share/orvane/resources" "$log" ||
  { grep "resources" "$log"; fail "the installed program does not use the installed resources"; }
echo "package.sh: $deb checked; the installed program started and stopped"
