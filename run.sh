#!/usr/bin/env bash
# Installs what is missing, builds, and starts Corvane.
#   ./run.sh              a demo station: its own data folder, the programmer simulator on
#                         a pseudo-terminal, SQLite
#   ./run.sh --zwave      the demo station with Z-Wave chips as targets and the Z-Wave
#                         demo script (home id, S2 key pair, NVR checksum)
#   ./run.sh --mux [N]    the demo station with multiplexer programmers of N positions
#                         (2, 4 or 8; 4 when left out): each channel programs a panel,
#                         one unit per position, and shows a row per position
#   ./run.sh --labels     the demo station with one bench channel running the label demo
#                         (manual test, serial number, barcode; labels to demo/label-port.txt)
#   ./run.sh --broadcast  the demo station in broadcast mode
#   ./run.sh FILE.KFG     a real station on that configuration
set -euo pipefail
cd "$(dirname "$0")"
# Only what the station needs; ./test.sh builds the tests, fuzz replays and benchmarks.
scripts/setup.sh build corvane corvane-sim corvane-script corvane-passwords
exec scripts/start.sh "$@"
