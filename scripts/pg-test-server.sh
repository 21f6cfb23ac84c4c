# Sourced by test.sh: a private PostgreSQL server in a temporary folder, reached over a
# unix socket only. Exports CORVANE_TEST_PG as a connection string for the tests.
#
# It starts whatever the caller's environment: runuser is looked for in the system folders
# too (a PATH without /usr/sbin does not name it), the cluster takes C.UTF-8 (a LANG
# naming a locale this machine has not generated makes initdb refuse), and the server
# programs run from / (the checkout may sit in a folder the postgres user cannot enter).
pg_test_start() {
  local bindir
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -x "$bindir/initdb" ] || { echo "no PostgreSQL server programs under /usr/lib/postgresql" >&2; return 1; }
  PG_TEST_DIR=$(mktemp -d /tmp/corvane-pg.XXXXXX)
  chmod 755 "$PG_TEST_DIR"
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    local runuser
    runuser=$(PATH="$PATH:/usr/sbin:/sbin" command -v runuser) ||
      { echo "PostgreSQL test server: runuser not found; the server cannot run as root" >&2; return 1; }
    chown postgres "$PG_TEST_DIR"
    as=("$runuser" -u postgres --)
  fi
  PG_TEST_BIN=$bindir
  PG_TEST_AS=(env LC_ALL=C "${as[@]}")
  (cd / && "${PG_TEST_AS[@]}" "$bindir/initdb" -D "$PG_TEST_DIR/data" -A trust -E UTF8 --locale=C.UTF-8 -U postgres) \
    >"$PG_TEST_DIR/initdb.log" 2>&1 || { pg_test_why initdb.log; return 1; }
  local port=$((20000 + RANDOM % 20000))
  (cd / && "${PG_TEST_AS[@]}" "$bindir/pg_ctl" -D "$PG_TEST_DIR/data" -l "$PG_TEST_DIR/server.log" -w \
    -o "-p $port -k $PG_TEST_DIR -c listen_addresses='' -c fsync=off" start >/dev/null) ||
    { pg_test_why server.log; return 1; }
  export CORVANE_TEST_PG="Provider=PostgreSQL;Data Source=$PG_TEST_DIR:$port;Initial Catalog=postgres;User ID=postgres"
  export CORVANE_TEST_PG_BIN="$bindir"
  export CORVANE_TEST_PG_SOCKET="$PG_TEST_DIR"
  export CORVANE_TEST_PG_PORT="$port"
}

# Why the server did not come up: the end of the log that says so.
pg_test_why() {
  echo "PostgreSQL test server: $1 ends with:" >&2
  tail -n 15 "$PG_TEST_DIR/$1" >&2 || true
}

pg_test_stop() {
  [ -n "${PG_TEST_DIR:-}" ] || return 0
  (cd / && "${PG_TEST_AS[@]}" "$PG_TEST_BIN/pg_ctl" -D "$PG_TEST_DIR/data" -m immediate stop) >/dev/null 2>&1 || true
  rm -rf "$PG_TEST_DIR"
}
