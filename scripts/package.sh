#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks it: its contents,
# and the program installed into a temporary prefix starting there with the installed
# resources and stopping on SIGTERM. package.sh <build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
cmake --build "$dir" -j "${ORVANE_JOBS:-$(nproc)}" --target orvane
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls -t "$dir"/orvane_*.deb | head -n1)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Depends

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/orvane ./usr/share/applications/orvane.desktop \
            ./usr/share/icons/hicolor/256x256/apps/orvane.png \
            ./usr/share/orvane/udev/70-orvane-receiver.rules \
            ./usr/share/orvane/autostart/orvane.desktop \
            ./usr/share/orvane/resources/google_language.json \
            ./usr/share/orvane/resources/DeviceConfigs/05/device.json \
            ./usr/share/orvane/resources/en.lproj/Localizable.strings; do
  grep -q " $path\$" <<<"$contents" || { echo "package.sh: $path is not in the package" >&2; exit 1; }
done

# The program from a temporary prefix, with nothing pointing it at the source tree.
work=$(mktemp -d /tmp/orvane-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$dir" --prefix "$work/prefix" >/dev/null
mkdir -p "$work/home"
env -u ORVANE_RESOURCES -u DISPLAY -u WAYLAND_DISPLAY ORVANE_HOME="$work/home" \
  DBUS_SESSION_BUS_ADDRESS=disabled: "$work/prefix/bin/orvane" --headless >"$work/out.txt" 2>&1 &
pid=$!
log=""
for _ in $(seq 100); do
  log=$(ls "$work"/home/Documents/Log/*.log 2>/dev/null | head -n1 || true)
  [ -n "$log" ] && grep -q "resources " "$log" && break
  sleep 0.1
done
kill -TERM "$pid"
for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"; echo "package.sh: the installed program did not stop within a second of SIGTERM" >&2; exit 1
fi
wait "$pid" || true
[ -n "$log" ] || { cat "$work/out.txt"; echo "package.sh: the installed program wrote no log" >&2; exit 1; }
grep -q "resources $work/prefix/bin/../share/orvane/resources" "$log" ||
  { grep "resources" "$log"; echo "package.sh: the installed program does not use the installed resources" >&2; exit 1; }
echo "package.sh: $deb checked; the installed program started and stopped"
