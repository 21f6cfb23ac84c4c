#!/usr/bin/env bash
# Starts the built program; see run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=build

launch() {
  if [ -z "${DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    echo "No display: running under Xvfb."
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
  fi
  exec "$@"
}

if [ $# -gt 0 ]; then
  launch "$BIN/corvane" "$@"
fi

# Demo station: everything lives below demo/, never in the user's real folders.
DEMO=$PWD/demo
mkdir -p "$DEMO/data" "$DEMO/config"
export XDG_DATA_HOME=$DEMO/data XDG_CONFIG_HOME=$DEMO/config
SIM_LOG=$DEMO/corvane-sim.log
"$BIN/corvane-sim" --nodes 0,1,2,3 >"$SIM_LOG" 2>&1 &
SIM_PID=$!
trap 'kill $SIM_PID 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q '^/dev/' "$SIM_LOG" 2>/dev/null && break
  sleep 0.1
done
PTY=$(grep -m1 '^/dev/' "$SIM_LOG" || true)
[ -n "$PTY" ] || { echo "The programmer simulator did not start:"; cat "$SIM_LOG"; exit 1; }
echo "Programmer simulator on $PTY"
mkdir -p "$DEMO/data/Vantora/Corvane"
INI=$DEMO/data/Vantora/Corvane/Corvane.INI
printf '[Ports]\r\nCOM1=%s\r\n' "$PTY" >"$INI"
if [ -z "${DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "No display: running under Xvfb."
  xvfb-run -a -s "-screen 0 1600x1000x24" "$BIN/corvane"
else
  "$BIN/corvane"
fi
