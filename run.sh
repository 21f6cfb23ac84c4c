#!/usr/bin/env bash
# Installs what is missing, builds, and starts Corvane: a demo station, or a real one on a
# configuration file. ./run.sh --help shows how.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  cat <<'EOF'
Usage: ./run.sh [--channels N] [--broadcast] [--zwave] [--mux [2|4|8]]
       ./run.sh --labels
       ./run.sh FILE.KFG
       ./run.sh --help

With no file, a demo station: its own folders below demo/ (a real station's settings are
never touched), the programmer simulator on a pseudo-terminal named demo/line, SQLite.
  --channels N   N channels, 1 to 32 (4 when left out); one programmer each
  --broadcast    channel 0's script on every channel in lockstep
  --zwave        Z-Wave chips as targets and the Z-Wave demo script (home id, S2 key pair,
                 NVR checksum)
  --mux [N]      multiplexer programmers of N positions (2, 4 or 8; 4 when left out): each
                 channel programs a panel, one unit per position, and shows a row per position
  --labels       one bench channel running the label demo (manual test, serial number,
                 barcode; labels to demo/label-port.txt)
FILE.KFG         a real station on that configuration, with the user's own settings
EOF
}

refuse() {
  echo "run.sh: $1" >&2
  echo >&2
  usage >&2
  exit 2
}

# Why FILE is no station configuration, or nothing. The station loads <base>.KFG beside the
# file it is given, so only a .KFG is one; its text holds a [section] (after a UTF-8 mark).
# The station itself names whatever else keeps it from reading one (UTF-16, binary data).
not_a_configuration() {
  case "$1" in
    *.[Kk][Ff][Gg]) ;;
    *) echo "its name does not end in .KFG"; return ;;
  esac
  if [ ! -s "$1" ]; then
    echo "the file is empty"
  elif ! LC_ALL=C grep -qaE $'^(\xEF\xBB\xBF)?[ \t]*\\[.*]' "$1"; then
    echo "it holds no [section] (a configuration is 8-bit or UTF-8 text)"
  fi
}

# Every argument is checked before anything is built or written.
CHANNELS=4
CHANNELS_GIVEN=0
BROADCAST=0
ZWAVE=0
MUX=0
LABELS=0
CONFIG=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --channels)
      [ $# -ge 2 ] || refuse "--channels takes a number of channels, 1 to 32"
      case "$2" in
        [1-9]|[1-2][0-9]|3[0-2]) CHANNELS=$2; CHANNELS_GIVEN=1; shift ;;
        *) refuse "--channels takes a number of channels, 1 to 32, not '$2'" ;;
      esac
      ;;
    --broadcast) BROADCAST=1 ;;
    --zwave) ZWAVE=1 ;;
    --labels) LABELS=1 ;;
    --mux)
      MUX=4
      case "${2:-}" in 2|4|8) MUX=$2; shift ;; esac
      ;;
    -*) refuse "unknown option '$1'" ;;
    *)
      [ -z "$CONFIG" ] || refuse "one configuration file only, not also '$1'"
      case "$1" in
        *.[Kk][Ff][Gg]) [ -f "$1" ] || refuse "no configuration file '$1'" ;;
        *) [ -f "$1" ] || refuse "'$1' is neither an option nor a configuration file (.KFG)" ;;
      esac
      WHY=$(not_a_configuration "$1")
      [ -z "$WHY" ] || refuse "'$1' is not a station configuration: $WHY"
      CONFIG=$1
      ;;
  esac
  shift
done
if [ -n "$CONFIG" ] && { [ "$CHANNELS_GIVEN" = 1 ] || [ "$BROADCAST" = 1 ] || [ "$ZWAVE" = 1 ] \
                         || [ "$MUX" != 0 ] || [ "$LABELS" = 1 ]; }; then
  refuse "the demo's options do not apply to a configuration file"
fi
if [ "$MUX" != 0 ] && { [ "$ZWAVE" = 1 ] || [ "$BROADCAST" = 1 ]; }; then
  refuse "--mux runs a demo of its own: leave out --zwave and --broadcast"
fi
if [ "$LABELS" = 1 ] && { [ "$ZWAVE" = 1 ] || [ "$BROADCAST" = 1 ] || [ "$MUX" != 0 ] || [ "$CHANNELS_GIVEN" = 1 ]; }; then
  refuse "--labels runs a demo of its own: leave out --zwave, --mux, --broadcast and --channels"
fi
[ "$LABELS" = 0 ] || CHANNELS=1

# Only what the station needs; ./test.sh builds the tests, fuzz replays and benchmarks.
scripts/setup.sh build corvane corvane-sim corvane-script corvane-passwords
BIN=build

# The station takes over this process (exec), so that a signal to the pid run.sh was started
# as reaches the station and ends it through its Exit path. What it needs beside it (Xvfb, the
# demo's simulator) is started with a parent-death signal: it ends with the station.
# Without a display, an Xvfb of its own on a screen that holds every channel frame.
launch() {
  if [ -z "${DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    local screen=1600x1000 number_file number=""
    [ "$CHANNELS" -le 24 ] || screen=1600x1200
    echo "No display: running under Xvfb."
    number_file=$(mktemp)
    setpriv --pdeathsig TERM Xvfb -displayfd 3 -nolisten tcp -screen 0 "${screen}x24" \
      3>"$number_file" >/dev/null 2>&1 &
    for _ in $(seq 250); do
      number=$(cat "$number_file")
      [ -z "$number" ] || break
      sleep 0.02
    done
    rm -f "$number_file"
    [ -n "$number" ] || { echo "Xvfb did not start."; exit 1; }
    export DISPLAY=:$number
  fi
  exec "$@"
}

# The login's two default passwords, as hashes, where the user has none yet (see README).
default_passwords() {
  "$BIN/tools/corvane-passwords/corvane-passwords" defaults \
    '$argon2id$v=19$m=65536,t=2,p=1$BJYsfFEklKfzonmRFPfnGQ$efcqMabWNVyHuGiqgn/Ykg8LDuA2YJPdUK5tqVBgA2I' \
    '$argon2id$v=19$m=65536,t=2,p=1$5LvZ/IuUBXkRJVZ671Z/Ww$GPdlb0pBm2dlwenjOaEE2x/lwMtpWU6XviF9SUklXyQ'
}

if [ -n "$CONFIG" ]; then
  default_passwords
  launch "$BIN/corvane" "$CONFIG"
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
# programmed and leave; about one in six fails (the same ones for the same seed). Their
# terminal is demo/line, whichever pseudo-terminal a simulator gets, so that a simulator
# started again serves the same COM1.
LINE=$DEMO/line
SIM_ARGS=(--link "$LINE" --nodes "$(seq -s, 0 $((CHANNELS - 1)))" --demo --seed "${CORVANE_DEMO_SEED:-1}")
SCRIPT=scripts/demo/demo.txt
# With --zwave their targets are Z-Wave chips and the channels run the Z-Wave demo script.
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
setpriv --pdeathsig TERM "$BIN/corvane-sim" "${SIM_ARGS[@]}" >"$SIM_LOG" 2>&1 &
SIM_PID=$!
echo "$SIM_PID" >"$DEMO/corvane-sim.pid"
# Until the station takes over this process, the simulator goes if this script stops short.
trap 'kill $SIM_PID 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^/dev/' "$SIM_LOG" 2>/dev/null && break
  kill -0 "$SIM_PID" 2>/dev/null || break
  sleep 0.02
done
PTY=$(grep -m1 '^/dev/' "$SIM_LOG" || true)
[ -n "$PTY" ] || { echo "The programmer simulator did not start:"; cat "$SIM_LOG"; exit 1; }
echo "Programmer simulator on $PTY (demo/line); started again with:"
echo "  $BIN/corvane-sim ${SIM_ARGS[*]/#$DEMO/demo}"
DATA=$DEMO/data/Vantora/Corvane
mkdir -p "$DATA" "$DEMO/scripts"
# The demo script, stored the way the station reads scripts.
"$BIN/tools/corvane-script/corvane-script" pack "$SCRIPT" "$DEMO/scripts/demo.VSF"
[ "$LABELS" = 0 ] || cp scripts/demo/label-pass.txt scripts/demo/label-fail.txt "$DEMO/scripts/"
# A production database made from the schema, once.
[ -e "$DATA/ac_corvane.sqlite" ] || scripts/make-db.sh sqlite "$DATA/ac_corvane.sqlite" >/dev/null
# The channels on COM1 with that script and database, in broadcast mode when asked for
# (the ini files use CR LF).
sed -e "s|@SCRIPTS@|$DEMO/scripts|" -e "s|@DATABASE@|$DATA/ac_corvane.sqlite|" -e "s|@BROADCAST@|$BROADCAST|" \
  -e "s|@CHANNELS@|$CHANNELS|" -e 's/$/\r/' \
  scripts/demo/demo.KFG.in >"$DEMO/demo.KFG"
if [ "$LABELS" = 1 ]; then
  printf '[Global Options]\r\nPrinting=1\r\nParallel Port=%s\r\n' "$DEMO/label-port.txt" >>"$DEMO/demo.KFG"
fi
# Corvane.INI: COM1 is the simulator's line, and the demo configuration is the one to load.
INI=$DATA/Corvane.INI
printf '[Ports]\r\nCOM1=%s\r\n[Startup]\r\nDataPath=%s/\r\nUseData=demo\r\n' "$LINE" "$DEMO" >"$INI"
launch "$BIN/corvane"
