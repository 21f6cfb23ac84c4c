#!/usr/bin/env bash
# Runs the suite (./test.sh, its arguments passed through to ctest) while every core is kept
# busy: a test that depends on how fast the machine runs (a real clock, the event loop's
# pace) fails here rather than at a site or in CI. Builds first, unloaded; then starts one
# busy loop a core (STRESS_LOADS=N for another count) and ends them whatever way the run
# ends. Run it once before each submission, for example:
#   scripts/stress-test.sh
#   scripts/stress-test.sh -R 'TextViewer|BrixReply'
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build

loads=()
stop_loads() {
  local pid
  for pid in "${loads[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${loads[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  loads=()
}
trap stop_loads EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

count=${STRESS_LOADS:-$(nproc)}
for ((i = 0; i < count; i++)); do
  yes >/dev/null &
  loads+=($!)
done
echo "stress-test: ${count} busy loops on $(nproc) cores"

./test.sh "$@"
