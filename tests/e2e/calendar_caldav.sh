#!/usr/bin/env bash
# The calendar with the built add-in beside a CalDAV server, as users run it: the driver marks
# an appointment (one of its user properties in the form older versions wrote) through its
# window and the task pane and closes it, so the add-in writes
# the hidden settings appointment with its user properties; then vdirsyncer syncs the calendar
# folder with a throw-away Radicale (loopback, a free port, its own storage folder, no
# authentication) twice. Both syncs end with status 0; the server holds exactly the folder's
# items, and a second folder synced from the server reads back the same fields and user
# properties. Every process started here is ended by its id; every wait is bounded.
# Usage: calendar_caldav.sh BIN_DIR DRIVER FIRST_SETTINGS [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
bin=$(cd "$1" && pwd)
driver=$(realpath "$2")
first_settings=$(realpath "$3")
shots="${4:-}"
[ -z "$shots" ] || { mkdir -p "$shots" && shots=$(realpath "$shots"); }
for p in hl-calendar HLAddin.so; do [ -e "$bin/$p" ] || { echo "no $bin/$p"; exit 1; }; done
for p in radicale vdirsyncer curl; do command -v "$p" >/dev/null || { echo "no $p (scripts/install-deps.sh installs it)"; exit 1; }; done
py=/usr/bin/python3
[ -x "$py" ] || py=python3

work=$(mktemp -d)
xvfb=""
dpid=""
server=""
cleanup() {
  [ -n "$dpid" ] && kill -9 "$dpid" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

use_home_under "$work"
start_xvfb
settle_calendar "$first_settings" "$bin"
calendar="$HORALIND_MAILBOX_DIR/Calendar"
mkdir -p "$calendar"

# 1. the calendar with the add-in writes its items
"$driver" sync "$shots" >"$work/driver.log" 2>&1 &
dpid=$!
rc=0
wait "$dpid" || rc=$?
dpid=""
[ "$rc" = 0 ] || { echo "the calendar's items were not written ($rc)"; grep -v "propagateSizeHints" "$work/driver.log" | tail -30; exit 1; }
ls "$calendar"/*.ics >/dev/null

# 2. a throw-away Radicale on a free loopback port
port=$("$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
mkdir -p "$work/radicale"
cat >"$work/radicale.conf" <<EOF
[server]
hosts = 127.0.0.1:$port
[auth]
type = none
[rights]
type = owner_only
[storage]
filesystem_folder = $work/radicale
[logging]
level = warning
EOF
radicale --config "$work/radicale.conf" >"$work/radicale.log" 2>&1 &
server=$!
url="http://127.0.0.1:$port"
up=""
for _ in $(seq 300); do
  curl -s -o /dev/null --max-time 2 "$url/" && { up=1; break; }
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
[ -n "$up" ] || { echo "Radicale did not answer"; cat "$work/radicale.log"; exit 1; }
code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 20 -u user:secret -X MKCALENDAR "$url/user/calendar/")
[ "$code" = 201 ] || { echo "the calendar could not be made on the server: HTTP $code"; cat "$work/radicale.log"; exit 1; }

# 3. vdirsyncer: the folder with the server's calendar, and a second folder from the server
mkdir -p "$work/readback"
cat >"$work/vdirsyncer.conf" <<EOF
[general]
status_path = "$work/vdirsyncer-status/"

[pair calendar]
a = "folder"
b = "server"
collections = null
conflict_resolution = "a wins"

[pair readback]
a = "copy"
b = "server"
collections = null

[storage folder]
type = "filesystem"
path = "$calendar"
fileext = ".ics"

[storage copy]
type = "filesystem"
path = "$work/readback"
fileext = ".ics"

[storage server]
type = "caldav"
url = "$url/user/calendar/"
username = "user"
password = "secret"
EOF
sync() {
  local rc=0
  timeout 120 vdirsyncer -c "$work/vdirsyncer.conf" "$@" >"$work/vdirsyncer.log" 2>&1 || rc=$?
  [ "$rc" = 0 ] || { echo "vdirsyncer $* ended with status $rc"; cat "$work/vdirsyncer.log"; tail -20 "$work/radicale.log"; exit 1; }
}
sync discover calendar
sync discover readback
sync sync calendar
sync sync calendar
sync sync readback

# 4. the server holds the folder's items, and they read back the same
"$py" - "$calendar" "$work/radicale/collection-root/user/calendar" "$work/readback" <<'EOF'
import base64, glob, os, sys

def unfolded(path):
    data = open(path, "rb").read().decode("utf-8")
    return data.replace("\r\n ", "").replace("\r\n\t", "").replace("\n ", "").splitlines()

def split(line):
    # name;params:value, a colon inside a quoted parameter value belongs to it
    quoted = False
    for i, c in enumerate(line):
        if c == '"':
            quoted = not quoted
        elif c == ":" and not quoted:
            head, value = line[:i], line[i + 1:]
            parts = head.split(";")
            params = {}
            for p in parts[1:]:
                k, _, v = p.partition("=")
                params[k.upper()] = v.strip('"')
            return parts[0].upper(), params, value
    return line.upper(), {}, ""

FIELDS = ("SUMMARY", "DESCRIPTION", "CATEGORIES", "RRULE", "DTSTART", "DTEND", "X-HORALIND-USERPROPERTY")
TEXT = ("SUMMARY", "DESCRIPTION", "CATEGORIES")

def text(value):
    # a TEXT value as it reads: the escapes of RFC 5545 undone (a writer may escape more)
    out, i = [], 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            i += 1
            out.append("\n" if value[i] in "nN" else value[i])
        else:
            out.append(value[i])
        i += 1
    return "".join(out)

def items(folder):
    out = {}
    for path in glob.glob(os.path.join(folder, "*.ics")):
        uid, fields, event = None, [], False
        for line in unfolded(path):
            name, params, value = split(line)
            if name == "BEGIN" and value == "VEVENT":
                event = True
            if name == "UID" and event and uid is None:
                uid = value
            if name in FIELDS:
                if name == "X-HORALIND-USERPROPERTY":
                    if params.get("X-HORALIND-ENCODING", params.get("ENCODING", "")).upper() == "BASE64":
                        value = base64.b64decode(value).decode("utf-8")
                    fields.append((name, params.get("X-NAME"), params.get("X-TYPE"), value))
                else:
                    fields.append((name, text(value) if name in TEXT else value))
        if uid is None:
            sys.exit("no UID in " + path)
        out[uid] = sorted(fields)
    return out

folder, server, readback = (items(sys.argv[i]) for i in (1, 2, 3))
bad = False
if set(folder) != set(server):
    print("the folder's items:", sorted(folder), "the server's:", sorted(server))
    bad = True
for uid, fields in folder.items():
    if readback.get(uid) != fields:
        print("read back differently:", uid, "\n  folder:  ", fields, "\n  readback:", readback.get(uid))
        bad = True
props = [f for fields in folder.values() for f in fields if f[0] == "X-HORALIND-USERPROPERTY"]
if not props:
    print("no user properties in the folder")
    bad = True
print(len(folder), "items,", len(props), "user properties on the server and back")
sys.exit(1 if bad else 0)
EOF
if grep -l "VALUE=BINARY" "$calendar"/*.ics >/dev/null 2>&1; then echo "a binary value in the calendar folder"; exit 1; fi
echo "synced twice with the CalDAV server"
