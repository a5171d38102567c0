#!/usr/bin/env bash
# Installs what is missing, builds Pomelyn and starts it. Arguments go to the app
# (photos to open, or --selftest [DIR]).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target pomelyn web_assets
app="$root/build/bundle/bin/pomelyn"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app" "$@"
fi

# No display: run the game's self-test in a virtual one instead.
run="${TMPDIR:-/tmp}/pomelyn-selftest"
echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the self-test under Xvfb."
status=0
dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$app" --selftest "$run" || status=$?
echo "Self-test finished with exit status $status (0 passed, 1 failed, 2 stopped, 3 refused)."
echo "Result: $run/result.json  Log: $run/selftest.log  Snapshots: $run/*.png"
exit "$status"
