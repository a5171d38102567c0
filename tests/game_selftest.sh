#!/usr/bin/env bash
# Plays the shipped game unattended: `pomelyn --selftest` under Xvfb, in throwaway HOME and XDG
# folders. Passes when the app exits 0 with a passing result.json. The run folder (log, result and
# snapshots) is kept in OUT for whoever looks at the run afterwards.
set -euo pipefail
app=$1
out=$2
scratch=$(mktemp -d)
# The web engine's helper processes can still be writing their shader cache for a moment after
# the app has ended: try again once, and never let the clean-up decide the outcome.
trap 'rm -rf "$scratch" 2>/dev/null || { sleep 2; rm -rf "$scratch" || true; }' EXIT
mkdir -p "$scratch"/{home,data,state,config,cache,runtime,tmp}
chmod 700 "$scratch/runtime"
rm -rf "$out"

status=0
env HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_STATE_HOME="$scratch/state" \
  XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch/tmp" \
  timeout 600 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
  "$app" --selftest "$out" || status=$?

echo "exit status: $status"
[ -f "$out/selftest.log" ] && cat "$out/selftest.log"
ls "$out" || true
[ "$status" -eq 0 ] || { echo "the game's self-test did not pass"; exit 1; }
python3 - "$out/result.json" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))
assert result["ok"] is True, result
assert result["shell"]["webContentCrashes"] == 0, result["shell"]
assert result["steps"], "the page reported no steps"
print("steps:", ", ".join(s.get("name", "?") for s in result["steps"]))
PY
