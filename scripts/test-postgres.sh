#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests.
#   scripts/test-postgres.sh start DIR   initdb in DIR, start on a free loopback port,
#                                         print "export HORALIND_TEST_PG=..." for the tests
#   scripts/test-postgres.sh stop DIR    stop it and remove DIR
# Trust authentication on loopback only; the server listens on 127.0.0.1 and a socket in DIR.
# TEST_PG_OPTIONS adds server settings ("-c max_connections=5"); TEST_PG_HBA, a file, takes the
# place of the server's whole pg_hba.conf (for a server of one test's own login rules).
# initdb refuses to run as root, so as root the server runs as the postgres user.
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?folder}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "test-postgres: no PostgreSQL server installed (run scripts/install-deps.sh)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$cmd" in
start)
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir"; fi
  chmod 700 "$dir"
  # a port nobody answers on
  port=""
  for _ in $(seq 1 50); do
    p=$(( 20000 + RANDOM % 30000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
  done
  [ -n "$port" ] || { echo "test-postgres: no free port found" >&2; exit 1; }
  as_owner "$bindir/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  # Members of the role hl_password_login (which tests create) log in with their password,
  # so that a test can see a wrong password refused; everyone else keeps trust.
  as_owner sed -i '0,/^host/s//host    all             +hl_password_login 127.0.0.1\/32            scram-sha-256\nhost/' "$dir/data/pg_hba.conf"
  if [ -n "${TEST_PG_HBA:-}" ]; then as_owner tee "$dir/data/pg_hba.conf" <"$TEST_PG_HBA" >/dev/null; fi
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off ${TEST_PG_OPTIONS:-}" start >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  echo "$port" >"$dir/port"
  echo "export HORALIND_TEST_PG='host=127.0.0.1 port=$port user=postgres dbname=postgres'"
  ;;
stop)
  if [ -d "$dir/data" ]; then as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true; fi
  rm -rf "$dir"
  ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
