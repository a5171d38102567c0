#!/usr/bin/env bash
# Plays the shipped game unattended: `game_selftest.sh APP OUT [x11|wayland] [SCALE]` runs
# `APP --selftest OUT` under Xvfb, or under a headless weston, in throwaway HOME and XDG folders,
# at the desktop scale SCALE (GDK_SCALE, 1 unless given). Passes when the app exits 0 with a
# passing result.json. The run folder (log, result and snapshots) is kept in OUT for whoever looks
# at the run afterwards.
set -euo pipefail
app=$1
out=$2
backend=${3:-x11}
scale=${4:-1}
scratch=$(mktemp -d)
compositor=""
# The web engine's helper processes can still be writing their shader cache for a moment after
# the app has ended: try again once, and never let the clean-up decide the outcome.
cleanup() {
  [ -z "$compositor" ] || kill "$compositor" 2>/dev/null || true
  rm -rf "$scratch" 2>/dev/null || { sleep 2; rm -rf "$scratch" || true; }
}
trap cleanup EXIT
mkdir -p "$scratch"/{home,data,state,config,cache,runtime,tmp}
chmod 700 "$scratch/runtime"
rm -rf "$out"

case $backend in
  # room for the self-test's 1280x800 window at any scale asked for
  x11) display=(xvfb-run -a -s "-screen 0 $((1920 * scale))x$((1080 * scale))x24") ;;
  wayland)
    # In the app's own runtime folder: the web engine's sandbox reaches the compositor only at
    # $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY.
    XDG_RUNTIME_DIR="$scratch/runtime" weston --backend=headless-backend.so --socket=wayland-0 \
      --width=1920 --height=1080 --idle-time=0 --no-config >"$scratch/weston.log" 2>&1 &
    compositor=$!
    for _ in $(seq 100); do [ -S "$scratch/runtime/wayland-0" ] && break; sleep 0.1; done
    [ -S "$scratch/runtime/wayland-0" ] || { cat "$scratch/weston.log"; echo "weston did not start"; exit 1; }
    display=(env -u DISPLAY WAYLAND_DISPLAY=wayland-0 GDK_BACKEND=wayland) ;;
  *) echo "unknown display backend: $backend"; exit 2 ;;
esac

status=0
env HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_STATE_HOME="$scratch/state" \
  XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch/tmp" GDK_SCALE="$scale" \
  timeout 600 dbus-run-session -- "${display[@]}" \
  "$app" --selftest "$out" || status=$?

echo "exit status ($backend, scale $scale): $status"
[ -f "$out/selftest.log" ] && cat "$out/selftest.log"
ls "$out" || true
[ "$status" -eq 0 ] || { echo "the game's self-test did not pass"; exit 1; }
python3 - "$out/result.json" "$scale" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))
assert result["ok"] is True, result
assert result["shell"]["webContentCrashes"] == 0, result["shell"]
assert result["shell"]["scale"] == float(sys.argv[2]), f"the window's scale: {result['shell']['scale']}"
assert result["steps"], "the page reported no steps"
print("steps:", ", ".join(s.get("name", "?") for s in result["steps"]))
PY
