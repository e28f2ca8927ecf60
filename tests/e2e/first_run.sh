#!/usr/bin/env bash
# The README's first run under Xvfb in a temporary home, typed with xdotool as a new user
# types: scripts/first-run.sh opens HLCommonSettings ("Database connection": a new file
# database; the customers Acme Corp, Berg & Sons and O'Neil typed under Customer, the tasks
# Design and Build under Task, "Count costs by" chosen, OK), then HLPersonalSettings (every
# value ticked in each tab, OK); then the add-in is registered and hl-calendar opens with the
# add-in's bar. The reports database holds exactly the typed values, the personal settings
# offer exactly those values to the bar, and the bar's first combo box lists them.
# Every process started here is ended by its id.
# With HL_TEST_LOCALE (de_DE.UTF-8, ...) the run is a user's of that locale (LANG, the
# programs' texts in its language); the run fails when the locale is not installed.
# Usage: first_run.sh BIN_DIR [SHOT_DIR]
set -euo pipefail
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/first_steps.sh"
repo=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "$1" && pwd)
shots="${2:-}"
for p in hl-calendar HLAddin.so HLCommonSettings HLPersonalSettings; do [ -e "$bin/$p" ] || { echo "no $bin/$p"; exit 1; }; done
make_sandbox
spid=""
cal=""
end_first_run() {
  [ -n "$cal" ] && kill "$cal" 2>/dev/null || true
  [ -n "$spid" ] && kill "$spid" 2>/dev/null || true
  end_sandbox
}
trap end_first_run EXIT
export HORALIND_MAILBOX_DIR="$work/mailbox" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb
column=5  # the phrase table's English texts
bar_first=366  # the arrow of the bar's first combo box, after its caption
if [ -n "${HL_TEST_LOCALE:-}" ]; then
  want=$(echo "$HL_TEST_LOCALE" | sed 's/\.UTF-8$/.utf8/I')
  locale -a | grep -ix "$want" >/dev/null || { echo "the locale $HL_TEST_LOCALE is not installed (scripts/install-deps.sh installs locales-all)"; exit 1; }
  unset LC_ALL LC_MESSAGES LC_NUMERIC LC_TIME LC_CTYPE
  export LANG="$HL_TEST_LOCALE"
  case "$HL_TEST_LOCALE" in de_*) column=8 bar_first=346 ;; en_*) column=5 ;;
    *) echo "no phrase column for $HL_TEST_LOCALE"; exit 1 ;; esac
fi
unset HORALIND_PROGRAM_DIR
start_xvfb
# The settings steps of the first run, as scripts/run-calendar.sh runs them.
(cd "$repo" && build=$(dirname "$bin") && . scripts/first-run.sh) >"$work/first-run.log" 2>&1 &
spid=$!
pid=$spid

type_first_settings "$work/first-run.log" "$HORALIND_DATABASE_DIR/Horalind3.mdb"
wait_end || { echo "the first run's settings steps did not end"; cat "$work/first-run.log"; exit 1; }
spid=""

# 3. the calendar with the add-in's bar. The personal settings started a calendar without
# a window, before the add-in was registered: it is ended first (by its id, found through
# this sandbox's mailbox), as scripts/run-calendar.sh does.
ours() {
  for p in $(pgrep -x hl-calendar || true); do
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "HORALIND_MAILBOX_DIR=$HORALIND_MAILBOX_DIR" && echo "$p"
  done
}
for p in $(ours); do kill -TERM "$p" 2>/dev/null || true; done
until=$((SECONDS + HL_WAIT_LIMIT))
while [ -n "$(ours)" ]; do
  [ "$SECONDS" -lt "$until" ] || { echo "the calendar without the add-in did not end: $(ours)"; exit 1; }
  sleep 0.1
done
"$bin/hl-calendar" --register "$bin/HLAddin.so" >"$work/register.log" 2>&1 || { echo "registration failed"; cat "$work/register.log"; exit 1; }
# A booking of today to mark with the bar.
day=$(date +%Y%m%d)
mkdir -p "$HORALIND_MAILBOX_DIR/Calendar"
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//first run//EN\r\nBEGIN:VEVENT\r\nUID:first\r\nDTSTART:%sT090000\r\nDTEND:%sT103000\r\nSUMMARY:First booking\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
  "$day" "$day" >"$HORALIND_MAILBOX_DIR/Calendar/first.ics"
"$bin/hl-calendar" >"$work/calendar.log" 2>&1 &
cal=$!
pid=$cal
w=$(search_window 300 --name "Calendar") || { echo "no calendar window"; cat "$work/calendar.log"; exit 1; }
wait_drawn "$w"
xdotool mousemove --window "$w" 500 124 click 1     # the booking's row
sleep 1
# Each entry of a combo box of the bar in turn (the list opened with a click on its arrow, Down n times,
# Return): the values the booking's categories got are the values the bar offers. The keys go once
# the list is open, and the file is read once the list closed (the pick was taken).
offered() {
  local x=$1 n found=()
  for n in 1 2 3 4 5 6; do
    bar_pick "$cal" "$w" "$x" "$n" "$([ "$n" = 1 ] && echo "bar-list-$x.png")"
    found+=("$(sed -n 's/^CATEGORIES://p' "$HORALIND_MAILBOX_DIR/Calendar/first.ics" | tr -d '\r')")
  done
  printf '%s\n' "${found[@]}"
}
customers=$(offered "$bar_first" | tr ',' '\n' | { grep -vx -e '' -e Design -e Build || true; } | sort -u | paste -sd'|')
tasks=$(offered 579 | tr ',' '\n' | { grep -vx -e '' -e 'Acme Corp' -e 'Berg & Sons' -e "O'Neil" || true; } | sort -u | paste -sd'|')
import -window root "${shots:-$work}/calendar-marked.png" 2>/dev/null || true
[ "$customers" = "Acme Corp|Berg & Sons|O'Neil" ] || { echo "the bar offers the customers: $customers"; cat "$work/calendar.log"; exit 1; }
[ "$tasks" = "Build|Design" ] || { echo "the bar offers the tasks: $tasks"; cat "$work/calendar.log"; exit 1; }
import -window root "${shots:-$work}/calendar.png" 2>/dev/null || true
echo "first run e2e: ok"
