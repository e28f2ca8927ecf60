#!/usr/bin/env bash
# The built HLCubeViewer under Xvfb on cubes shared by a PostgreSQL server of the test's own,
# which the test stops and starts again while the viewer runs. Two cubes are published,
# "Zeta" before "Alpha": the tree lists them in that order and the viewer opens Zeta. The
# server stopped, a click on Alpha gives a plain message (pictured), the viewer goes on
# showing Zeta; the server started again, the same click reads Alpha without a message.
# Usage: viewer_server_outage.sh BIN_DIR DRIVER OLAP_SERVER [SCREENSHOT_DIR]
set -euo pipefail
bin="$1/HLCubeViewer"
driver="$2"
tool="$3"
shots="${4:-}"
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$pgbin/pg_ctl" ] || { echo "no PostgreSQL server installed: skipped"; exit 77; }
. "$here/xvfb.sh"

make_sandbox
pg="$work/pg"
stop_server() { "$here/../../scripts/test-postgres.sh" stop "$pg" >/dev/null 2>&1 || true; }
trap 'stop_server; end_sandbox' EXIT
chmod 711 "$work"  # the server's own user reaches its folder inside
eval "$("$here/../../scripts/test-postgres.sh" start "$pg")"
port=$(cat "$pg/port")
server="127.0.0.1:$port"
as_owner() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
server_ctl() {
  as_owner "$pgbin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -m fast \
    -o "-p $port -k $pg -c listen_addresses=127.0.0.1 -c fsync=off" "$@" >/dev/null
}
sql() { psql "host=127.0.0.1 port=$port user=postgres dbname=${2:-cubes}" -v ON_ERROR_STOP=1 -qAt -c "$1"; }

export QT_QPA_PLATFORM=xcb
unset HORALIND_OLAP_PROVIDERS
start_xvfb
make_cube "$driver"
sql "CREATE DATABASE cubes" postgres
me=$(id -un)
sql "CREATE ROLE \"$me\" LOGIN" postgres 2>/dev/null || true
sql "CREATE SCHEMA olap; GRANT USAGE ON SCHEMA olap TO \"$me\""
connection="Data Source=$server;Initial Catalog=cubes;User ID=postgres"
for cube in Zeta Alpha; do
  "$tool" publish "$HORALIND_DATABASE_DIR/OutlookHoralind.cub" "$connection" "$cube" >"$work/publish.log" 2>&1 \
    || { echo "publishing $cube failed"; cat "$work/publish.log"; exit 1; }
done
mkdir -p "$work/team"
printf '%s' "$server,cubes" >"$work/team/ServerName.txt"

"$bin" "$work/team" >"$work/viewer.log" 2>&1 &
pid=$!
main=$(find_window "Cubrano for Excel") || { echo "no viewer window"; cat "$work/viewer.log"; exit 1; }
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
# the viewer holds a session on the server once it shows a cube
sessions() { sql "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'Horalind cubes'" postgres; }
wait_for "the viewer's session on the server" test "$(sessions)" -ge 1

# The rows of the tree (left column, 8 px in, 32 px down, 200 px wide): the bands of rows that
# hold any dark pixel, in screen order; prints the middle row of band N (1, 2, ...).
tree_row() {
  import -window "$main" "$work/tree.png"
  [ -n "$shots" ] && cp "$work/tree.png" "$shots/viewer-server-tree.png"
  convert "$work/tree.png" -crop 190x250+14+34 +repage -colorspace gray -threshold 60% -negate -scale '1x250!' -depth 8 txt:- \
    >"$work/rows.txt" || true
  awk -F'[,:() ]+' -v n="$1" 'NR > 1 { dark = ($4 + 0) > 0 }
      dark && !inband { inband = 1; start = $2 }
      !dark && inband { inband = 0; if (++band == n) { print 34 + int((start + $2) / 2); exit } }' "$work/rows.txt"
}
row_zeta=$(tree_row 1)
row_alpha=$(tree_row 2)
[ -n "$row_zeta" ] && [ -n "$row_alpha" ] || { echo "the tree does not show two cubes"; exit 1; }
[ -n "$shots" ] && { mkdir -p "$shots"; import -window "$main" "$shots/viewer-server-order.png"; }

boxes() { xdotool search --onlyvisible --name '^Cubrano for Excel$' 2>/dev/null | grep -v "^$main\$" || true; }
click_alpha() { xdotool mousemove --window "$main" 60 "$row_alpha" click 1; }

# the server stops; the click on the other cube is answered by a message, not the error report
server_ctl stop
click_alpha
wait_for "a message after the click on Alpha" test -n "$(boxes)"
box=$(boxes | head -1)
[ -n "$shots" ] && import -window "$box" "$shots/viewer-server-down.png"
if xdotool search --onlyvisible --name 'error' >/dev/null 2>&1; then echo "the error report came"; exit 1; fi
answer_box "$box" Return
sleep 1
kill -0 "$pid" 2>/dev/null || { echo "the viewer ended after the message"; cat "$work/viewer.log"; exit 1; }
window_shown "$main" || { echo "the viewer's window went"; exit 1; }

# the server back: the same click reads Alpha, without a message
server_ctl start
click_alpha
wait_for "the viewer's new session after the server came back" test "$(sessions)" -ge 1
sleep 2
[ -z "$(boxes)" ] || { echo "a message came although the server is back"; [ -n "$shots" ] && import -window root "$shots/viewer-server-back.png"; exit 1; }
kill -0 "$pid" 2>/dev/null || { echo "the viewer ended"; cat "$work/viewer.log"; exit 1; }
[ -n "$shots" ] && import -window "$main" "$shots/viewer-server-back.png"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
echo "viewer server outage ok"
