#!/usr/bin/env bash
# Makes a Corvane production database from the schema in db/.
#
#   scripts/make-db.sh sqlite FILE
#       creates the SQLite database FILE (refuses to touch an existing file);
#       the station's default is ac_corvane.sqlite in ~/.local/share/Vantora/Corvane.
#   scripts/make-db.sh postgresql "<psql connection arguments>"
#       loads the schema into an existing, empty PostgreSQL database, for example
#       scripts/make-db.sh postgresql "-h dbserver -p 5432 -U corvane -d corvane"
#       (make it first with: createdb -h dbserver -U postgres -O corvane corvane).
#       The schema runs in one transaction: on any error nothing is left behind.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[ $# -eq 2 ] || usage
case "$1" in
  sqlite)
    file=$2
    if [ -e "$file" ]; then
      echo "make-db: $file already exists; not touching it" >&2
      exit 1
    fi
    mkdir -p "$(dirname "$file")"
    if command -v sqlite3 >/dev/null; then
      if ! sqlite3 -bail "$file" < "$here/db/sqlite.sql" >/dev/null; then
        rm -f "$file" "$file-wal" "$file-shm"
        exit 1
      fi
    elif command -v python3 >/dev/null; then
      python3 - "$file" "$here/db/sqlite.sql" <<'PY' || { rm -f "$2" "$2-wal" "$2-shm"; exit 1; }
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
con.executescript(open(sys.argv[2], encoding="utf-8").read())
con.close()
PY
    else
      echo "make-db: needs the sqlite3 program (apt-get install sqlite3) or python3" >&2
      exit 1
    fi
    echo "Created $file"
    ;;
  postgresql)
    # The connection arguments are split into words on purpose: they are psql options.
    # shellcheck disable=SC2086
    psql -X -q -v ON_ERROR_STOP=1 --single-transaction $2 -f "$here/db/postgresql.sql"
    echo "Schema loaded"
    ;;
  *)
    usage
    ;;
esac
