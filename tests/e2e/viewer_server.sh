#!/usr/bin/env bash
# The built HLCubeViewer under Xvfb against cubes shared on the throw-away PostgreSQL server
# (HORALIND_TEST_PG; without it the test is skipped): started on an empty folder it asks for
# the server, the user types the server, presses Get databases, names the database and
# presses OK; the viewer writes ServerName.txt and shows the server's first cube. A second
# start on that folder asks nothing. A picture of the dialog after Get databases is saved.
# Usage: viewer_server.sh BIN_DIR DRIVER OLAP_SERVER [SCREENSHOT_DIR]
set -euo pipefail
bin="$1/HLCubeViewer"
driver="$2"
tool="$3"
shots="${4:-}"
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }
[ -n "${HORALIND_TEST_PG:-}" ] || { echo "HORALIND_TEST_PG is not set: skipped"; exit 77; }
. "$(dirname "$0")/xvfb.sh"

work=$(mktemp -d)
pid=""
xvfb=""
db="hl_e2e_viewer_$$"
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  psql "$HORALIND_TEST_PG" -qc "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

pg() { psql "$HORALIND_TEST_PG" -v ON_ERROR_STOP=1 -qAt "$@"; }
host=$(pg -c "SELECT coalesce(inet_server_addr()::text, '127.0.0.1')" | sed 's#/.*##')
port=$(pg -c "SHOW port")
server="$host:$port"
admin=$(pg -c "SELECT current_user")

export HOME="$work/home" HORALIND_DATABASE_DIR="$work/db" HORALIND_DOCUMENTS_DIR="$work/home/Documents"
export HORALIND_REGISTRY_DIR="$work/registry" HORALIND_TEMP_DIR="$work/temp" XDG_RUNTIME_DIR="$work/run"
export ODBCINI="$work/odbc.ini" ODBCSYSINI="$work" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
unset HORALIND_OLAP_PROVIDERS
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$HORALIND_DATABASE_DIR" "$HORALIND_TEMP_DIR" "$work/team" && chmod 700 "$XDG_RUNTIME_DIR"
start_xvfb

# the cube, published twice into a database of its own; the trusted login is the OS user
make_cube "$driver"
pg -c "CREATE DATABASE $db"
me=$(id -un)
pg -c "DO \$\$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '$me') THEN CREATE ROLE \"$me\" LOGIN; END IF; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END \$\$"
connection="Provider=MSOLAP;Data Source=$server;Initial Catalog=$db;User ID=$admin"
for cube in Hours Alpha; do
  "$tool" publish "$HORALIND_DATABASE_DIR/OutlookHoralind.cub" "$connection" "$cube" >"$work/publish.log" 2>&1 \
    || { echo "publishing $cube failed"; cat "$work/publish.log"; exit 1; }
done
# the OS user may read every cube schema of the database
psql "$HORALIND_TEST_PG dbname=$db" -v ON_ERROR_STOP=1 -qc "DO \$\$ DECLARE s text; BEGIN
  FOR s IN SELECT nspname FROM pg_namespace WHERE nspname = 'olap' OR nspname LIKE 'olap\_cube\_%' LOOP
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', s, '$me');
    EXECUTE format('GRANT SELECT ON ALL TABLES IN SCHEMA %I TO %I', s, '$me');
  END LOOP; END \$\$"
first=$("$tool" list "$connection" | head -1 | cut -f1)

# an empty folder: the dialog, answered from the keyboard
"$bin" "$work/team" >"$work/run1.log" 2>&1 &
pid=$!
w=$(find_window "MS Analysis Server") || { echo "no analysis server dialog"; cat "$work/run1.log"; exit 1; }
xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w"
xdotool type --delay 20 "$server"
xdotool key Tab Tab space          # past the trusted box to Get databases
sleep 2
xdotool key Tab ctrl+a              # the database list: its text names the database
xdotool type --delay 20 "$db"
xdotool key Tab space               # OK
find_window "Cubrano for Excel" >/dev/null || { echo "no viewer window after the dialog"; cat "$work/run1.log"; exit 1; }
[ "$(cat "$work/team/ServerName.txt")" = "$server,$db" ] || { echo "ServerName.txt holds: $(cat "$work/team/ServerName.txt")"; exit 1; }
[ "$(tail -c1 "$work/team/ServerName.txt" | od -An -c | tr -d ' ')" != '\n' ] || { echo "ServerName.txt ends in a line end"; exit 1; }
[ -d "$work/team/ReportsXP/$first" ] || { echo "no report folder for $first"; exit 1; }
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

# a second start reads the file and asks nothing
"$bin" "$work/team" >"$work/run2.log" 2>&1 &
pid=$!
find_window "Cubrano for Excel" >/dev/null || { echo "no viewer window at the second start"; cat "$work/run2.log"; exit 1; }
if xdotool search --onlyvisible --name '^MS Analysis Server$' >/dev/null 2>&1; then echo "the second start asked again"; exit 1; fi
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

# a role that must give its password (the test server asks it of hl_password_login's members):
# the database is closed to everyone else, so only the typed login can read the cubes; the
# password, with quotes, a backslash and blanks, is then in no file of the run. Its letters are
# those of the keyboard map: xdotool types other letters by changing the map for each one, and
# on a loaded machine the program may read such a key after the map went back (the letter is
# then lost, the login refused). The window test of the viewer types umlauts into the dialog.
role="hl_e2e_pw_$$"
password='Qzx; J'"'"'k"w=\ Wxq Z'
pg -c "DO \$\$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'hl_password_login') THEN CREATE ROLE hl_password_login NOLOGIN; END IF; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END \$\$"
printf '%s\n' "CREATE ROLE $role LOGIN PASSWORD :'pw' IN ROLE hl_password_login;" | psql "$HORALIND_TEST_PG" -v ON_ERROR_STOP=1 -q -v pw="$password"
cleanup_role() { psql "$HORALIND_TEST_PG" -qc "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1 || true; psql "$HORALIND_TEST_PG" -qc "DROP ROLE IF EXISTS $role" >/dev/null 2>&1 || true; cleanup; }
trap cleanup_role EXIT
pg -c "REVOKE CONNECT ON DATABASE $db FROM PUBLIC" -c "GRANT CONNECT ON DATABASE $db TO $role"
psql "$HORALIND_TEST_PG dbname=$db" -v ON_ERROR_STOP=1 -qc "DO \$\$ DECLARE s text; BEGIN
  FOR s IN SELECT nspname FROM pg_namespace WHERE nspname = 'olap' OR nspname LIKE 'olap\_cube\_%' LOOP
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', s, '$role');
    EXECUTE format('GRANT SELECT ON ALL TABLES IN SCHEMA %I TO %I', s, '$role');
  END LOOP; END \$\$"
mkdir -p "$work/login"
"$bin" "$work/login" >"$work/run3.log" 2>&1 &
pid=$!
w=$(find_window "MS Analysis Server") || { echo "no analysis server dialog for the password login"; cat "$work/run3.log"; exit 1; }
xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w"
xdotool type --delay 20 "$server"
xdotool key Tab space               # the trusted box cleared
xdotool key Tab
xdotool type --delay 20 "$role"
xdotool key Tab
xdotool type --delay 20 "$password"
xdotool key Tab space               # Get databases
sleep 2
xdotool key Tab ctrl+a
xdotool type --delay 20 "$db"
xdotool key Tab space               # OK
find_window "Cubrano for Excel" >/dev/null || { echo "no viewer window after the password login"; cat "$work/run3.log"; exit 1; }
[ -d "$work/login/ReportsXP/$first" ] || { echo "the cubes were not read with the password login"; ls -R "$work/login"; cat "$work/run3.log"; exit 1; }
if xdotool search --onlyvisible --name '^MS Analysis Server$' >/dev/null 2>&1; then echo "the dialog was asked again"; exit 1; fi
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
for piece in "$password" "Qzx; J" "Wxq Z"; do
  if grep -rlaF -- "$piece" "$work" 2>/dev/null; then echo "the password stands in the files above"; exit 1; fi
done

if [ -n "$shots" ]; then
  mkdir -p "$shots"
  "$driver" dialog "$server" "$shots/analysis-server-dialog.png" || { echo "no picture of the dialog"; exit 1; }
fi
echo "viewer server mode ok"
