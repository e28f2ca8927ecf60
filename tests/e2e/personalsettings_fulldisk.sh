#!/usr/bin/env bash
# The built HLPersonalSettings under Xvfb with its configuration folder on a disk of its own
# (a small tmpfs in a private mount namespace), the calendar running:
#  1. the disk free: a value ticked and OK saves the registry and the settings appointment;
#  2. the disk full: the tick cleared and OK: a message names the registry's file and the
#     system's reason, the window stays with the tick cleared, the registry and the settings
#     appointment are byte for byte as before;
#  3. the space freed: OK again saves both, with the tick cleared as typed in step 2.
# Needs root for the mount; skipped (77) otherwise.
# Usage: personalsettings_fulldisk.sh BIN_DIR MAKE_DATABASE HL_CALENDAR [SCREENSHOT_DIR]
set -euo pipefail
if [ -z "${HL_PRIVATE_MOUNTS:-}" ]; then
  if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
    echo "skipped: a full disk is a tmpfs mounted in a private mount namespace, which needs root and unshare"
    exit 77
  fi
  HL_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private "$0" "$@"
fi
REGISTRY_DIR=config/registry
end_more() { umount "$work/config" 2>/dev/null || true; }
. "$(dirname "$0")/personalsettings.sh"
mkdir -p "$work/config"
mount -t tmpfs -o size=512k hl-config "$work/config"

# The settings appointment's file with its checksum.
calendar_state() { md5sum "$HORALIND_MAILBOX_DIR/Calendar/settings.ics"; }
fill_disk() { dd if=/dev/zero of="$work/config/filler" bs=4k 2>/dev/null || true; }

"$make_database" "$HORALIND_DATABASE_DIR"
# The hidden settings appointment the add-in keeps in the calendar.
mkdir -p "$HORALIND_MAILBOX_DIR/Calendar"
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//settings//EN\r\nBEGIN:VEVENT\r\nUID:settings\r\nDTSTART:20500101T000100\r\nDTEND:20500101T000200\r\nSUMMARY:Outlook Horalind 3 Personal Settings\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
  >"$HORALIND_MAILBOX_DIR/Calendar/settings.ics"
start_calendar

# 1. the disk free: one value ticked, OK
cd "$program_folder"
"$bin" False >"$work/run1.log" 2>&1 &
pid=$!
cd - >/dev/null
w=$(find_window "$title" 300) || { echo "no settings window"; cat "$work/run1.log"; exit 1; }
sleep 0.5
tick_first "$w"
click_ok "$w"
wait_end || exit 1
[ "$(value_of MetadataList)" = 'Customer:Acme;\r\n' ] || { echo "stored lists: $(value_of MetadataList)"; exit 1; }
registry_before=$(md5sum "$settings")
calendar_before=$(calendar_state)
grep -qs "Acme" "$HORALIND_MAILBOX_DIR/Calendar/settings.ics" || { echo "the settings appointment holds no lists"; cat "$work/run1.log"; exit 1; }

# 2. the disk full: the tick cleared, OK
"$bin" False >"$work/run2.log" 2>&1 &
pid=$!
w=$(find_window "$title" 300) || { echo "no settings window the second time"; cat "$work/run2.log"; exit 1; }
sleep 0.5
tick_first "$w"
fill_disk
click_ok "$w"
wait_for "a message over the settings window" two_shown || exit 1
box=$(xdotool search --onlyvisible --name "^$title\$" | tail -1)
if [ -n "$shots" ]; then import -window root "$shots/personalsettings-fulldisk.png" 2>/dev/null || true; fi
answer_box "$box" Return || exit 1
sleep 0.5
kill -0 "$pid" 2>/dev/null || { echo "the program ended after the failed save"; cat "$work/run2.log"; exit 1; }
window_shown "$w" || { echo "the settings window went after the failed save"; shown_windows; exit 1; }
[ "$(md5sum "$settings")" = "$registry_before" ] || { echo "the registry changed on a full disk"; exit 1; }
[ "$(calendar_state)" = "$calendar_before" ] || { echo "the settings appointment changed while the registry could not"; exit 1; }

# 3. the space freed: OK again saves what was typed in 2
rm -f "$work/config/filler"
click_ok "$w"
wait_end || { echo "OK with the space back did not end the program"; exit 1; }
[ "$(value_of MetadataList)" = 'Customer:\r\n' ] || { echo "stored lists after freeing: $(value_of MetadataList)"; exit 1; }
[ "$(calendar_state)" != "$calendar_before" ] || { echo "the settings appointment was not saved"; exit 1; }
echo "personalsettings full disk e2e: ok"
