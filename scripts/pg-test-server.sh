# Sourced by test.sh: a private PostgreSQL server in a temporary folder, reached over a
# unix socket only. Exports CORVANE_TEST_PG as a connection string for the tests.
pg_test_start() {
  local bindir
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -x "$bindir/initdb" ] || { echo "no PostgreSQL server programs under /usr/lib/postgresql" >&2; return 1; }
  PG_TEST_DIR=$(mktemp -d /tmp/corvane-pg.XXXXXX)
  chmod 755 "$PG_TEST_DIR"
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$PG_TEST_DIR"
    as=(runuser -u postgres --)
  fi
  PG_TEST_BIN=$bindir
  PG_TEST_AS=("${as[@]}")
  "${as[@]}" "$bindir/initdb" -D "$PG_TEST_DIR/data" -A trust -E UTF8 -U postgres >"$PG_TEST_DIR/initdb.log" 2>&1 ||
    { pg_test_why initdb.log; return 1; }
  local port=$((20000 + RANDOM % 20000))
  "${as[@]}" "$bindir/pg_ctl" -D "$PG_TEST_DIR/data" -l "$PG_TEST_DIR/server.log" -w \
    -o "-p $port -k $PG_TEST_DIR -c listen_addresses='' -c fsync=off" start >/dev/null ||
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
  "${PG_TEST_AS[@]}" "$PG_TEST_BIN/pg_ctl" -D "$PG_TEST_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$PG_TEST_DIR"
}
