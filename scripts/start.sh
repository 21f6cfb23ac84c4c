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

# The login's two default passwords, as hashes, where the user has none yet (see README).
default_passwords() {
  "$BIN/tools/corvane-passwords/corvane-passwords" defaults \
    '$argon2id$v=19$m=65536,t=2,p=1$BJYsfFEklKfzonmRFPfnGQ$efcqMabWNVyHuGiqgn/Ykg8LDuA2YJPdUK5tqVBgA2I' \
    '$argon2id$v=19$m=65536,t=2,p=1$5LvZ/IuUBXkRJVZ671Z/Ww$GPdlb0pBm2dlwenjOaEE2x/lwMtpWU6XviF9SUklXyQ'
}

BROADCAST=0
ZWAVE=0
MUX=0
LABELS=0
while [ $# -gt 0 ]; do
  case "$1" in
    --broadcast) BROADCAST=1 ;;
    --zwave) ZWAVE=1 ;;
    --labels) LABELS=1 ;;
    --mux)
      MUX=4
      case "${2:-}" in 2|4|8) MUX=$2; shift ;; esac
      ;;
    *) break ;;
  esac
  shift
done
if [ "$MUX" != 0 ] && { [ "$ZWAVE" = 1 ] || [ "$BROADCAST" = 1 ]; }; then
  echo "--mux runs a demo of its own: leave out --zwave and --broadcast."
  exit 2
fi
if [ "$LABELS" = 1 ] && { [ "$ZWAVE" = 1 ] || [ "$BROADCAST" = 1 ] || [ "$MUX" != 0 ]; }; then
  echo "--labels runs a demo of its own: leave out --zwave, --mux and --broadcast."
  exit 2
fi
if [ $# -gt 0 ]; then
  default_passwords
  launch "$BIN/corvane" "$@"
fi

# Demo station: everything lives below demo/, never in the user's real folders.
DEMO=$PWD/demo
mkdir -p "$DEMO/data" "$DEMO/config"
export XDG_DATA_HOME=$DEMO/data XDG_CONFIG_HOME=$DEMO/config
default_passwords
# The serial number sources the demo scripts take numbers from, where the demo has none yet.
"$BIN/tools/corvane-passwords/corvane-passwords" sources scripts/demo/sources.ini
SIM_LOG=$DEMO/corvane-sim.log
# The simulated programmers run a production line of their own: units arrive, are
# programmed and leave; about one in six fails (the same ones for the same seed).
# With --zwave their targets are Z-Wave chips and the channels run the Z-Wave demo script.
SIM_ARGS=(--nodes 0,1,2,3 --demo --seed "${CORVANE_DEMO_SEED:-1}")
SCRIPT=scripts/demo/demo.txt
if [ "$ZWAVE" = 1 ]; then
  SIM_ARGS+=(--zwave)
  SCRIPT=scripts/demo/zwave.txt
fi
# With --mux every programmer is a multiplexer: a panel of units at a time, one at each
# position, and a row per position in each channel.
if [ "$MUX" != 0 ]; then
  SIM_ARGS+=(--mux "$MUX")
  SCRIPT=scripts/demo/mux.txt
fi
# With --labels one bench channel runs the label demo: a manual test, a serial number, a
# barcode and a label per unit; the labels go to the file demo/label-port.txt.
if [ "$LABELS" = 1 ]; then
  SCRIPT=scripts/demo/label-demo.txt
fi
"$BIN/corvane-sim" "${SIM_ARGS[@]}" >"$SIM_LOG" 2>&1 &
SIM_PID=$!
trap 'kill $SIM_PID 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q '^/dev/' "$SIM_LOG" 2>/dev/null && break
  sleep 0.1
done
PTY=$(grep -m1 '^/dev/' "$SIM_LOG" || true)
[ -n "$PTY" ] || { echo "The programmer simulator did not start:"; cat "$SIM_LOG"; exit 1; }
echo "Programmer simulator on $PTY"
DATA=$DEMO/data/Vantora/Corvane
mkdir -p "$DATA" "$DEMO/scripts"
# The demo script, stored the way the station reads scripts.
"$BIN/tools/corvane-script/corvane-script" pack "$SCRIPT" "$DEMO/scripts/demo.VSF"
[ "$LABELS" = 0 ] || cp scripts/demo/label-pass.txt scripts/demo/label-fail.txt "$DEMO/scripts/"
# A production database made from the schema, once.
[ -e "$DATA/ac_corvane.sqlite" ] || scripts/make-db.sh sqlite "$DATA/ac_corvane.sqlite" >/dev/null
# Four channels on COM1 with that script and database, in broadcast mode when asked for
# (the ini files use CR LF).
sed -e "s|@SCRIPTS@|$DEMO/scripts|" -e "s|@DATABASE@|$DATA/ac_corvane.sqlite|" -e "s|@BROADCAST@|$BROADCAST|" \
  -e 's/$/\r/' \
  scripts/demo/demo.KFG.in >"$DEMO/demo.KFG"
if [ "$LABELS" = 1 ]; then
  sed -i -e 's/^No of Pell=4\r$/No of Pell=1\r/' "$DEMO/demo.KFG"
  printf '[Global Options]\r\nPrinting=1\r\nParallel Port=%s\r\n' "$DEMO/label-port.txt" >>"$DEMO/demo.KFG"
fi
# Corvane.INI: COM1 is the simulator's line, and the demo configuration is the one to load.
INI=$DATA/Corvane.INI
printf '[Ports]\r\nCOM1=%s\r\n[Startup]\r\nDataPath=%s/\r\nUseData=demo\r\n' "$PTY" "$DEMO" >"$INI"
if [ -z "${DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "No display: running under Xvfb."
  xvfb-run -a -s "-screen 0 1600x1000x24" "$BIN/corvane"
else
  "$BIN/corvane"
fi
