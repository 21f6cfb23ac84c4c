#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (ctest arguments pass through,
# for example: ./test.sh -L unit   or   ./test.sh -R IniFile).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh build

# A throw-away PostgreSQL server for the database tests, stopped again on exit.
source scripts/pg-test-server.sh
pg_test_start || echo "PostgreSQL test server not started; PostgreSQL tests will be skipped"
trap pg_test_stop EXIT

export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
