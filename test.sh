#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (ctest arguments pass through,
# for example: ./test.sh -L unit   or   ./test.sh -R IniFile).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh build

# A throw-away PostgreSQL server for the database tests, stopped again on exit.
source scripts/pg-test-server.sh
# Under CI the PostgreSQL half is part of the run: a server that does not start fails it,
# with the server's own reason printed above. Elsewhere its tests are skipped.
if ! pg_test_start; then
  if [ "${CI:-}" = "true" ]; then
    echo "PostgreSQL test server not started under CI; failing the run" >&2
    exit 1
  fi
  echo "PostgreSQL test server not started; PostgreSQL tests will be skipped"
fi
trap pg_test_stop EXIT

export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
