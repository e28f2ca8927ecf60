# Sourced (after xvfb.sh) by the tests that go the README's first run: the two settings
# windows a new user meets, typed with xdotool. Needs $repo (the source folder), $work, $pid
# (the script that opens the windows) and $shots (a folder for pictures, or empty); $column
# picks the phrase table's language (5, English, unless set).

# The texts the programs show, from the phrase table of their language: phrase TABLE KEY.
phrase() { awk -F'\t' -v key="$2" -v col="${column:-5}" '$1 == key { print ($col != "" ? $col : $5) }' "$repo/resources/$1-phrases.tsv"; }
shot() { [ -n "${shots:-}" ] && import -window "$1" "$shots/$2" 2>/dev/null || true; }
# Waits until the window shows more than black (it is drawn).
wait_drawn() {
  local until=$((SECONDS + HL_WAIT_LIMIT))
  while [ "$SECONDS" -lt "$until" ]; do
    import -window "$1" "$work/probe.png" 2>/dev/null &&
      [ "$(convert "$work/probe.png" -format '%[fx:mean>0.1]' info: 2>/dev/null)" = 1 ] && { sleep 0.3; return 0; }
    sleep 0.2
  done
  echo "the window $1 was not drawn within $HL_WAIT_LIMIT s ($(window_shown "$1" && echo "it is shown" || echo "it is not shown")); windows shown:"
  shown_windows
  # a window over it hides its drawing from the screenshot
  echo "the windows from the top down:"; xwininfo -root -children 2>/dev/null | grep '^ *0x' | grep -v '(has no name)' || true
  [ -n "${shots:-}" ] && import -window root "$shots/not-drawn.png" 2>/dev/null || true
  return 1
}
typed() { xdotool type --delay 40 "$1"; xdotool key --clearmodifiers Return; sleep 0.2; }

# type_first_settings LOG DATABASE_FILE: the common settings (a new file database; the
# customers Acme Corp, Berg & Sons and O'Neil typed under Customer, the tasks Design and Build
# under Task, "Count costs by" chosen, OK), then the personal settings (every value ticked in
# each tab, OK). The reports database must hold exactly the typed values and the personal
# settings offer exactly those; LOG (the script's output) is shown when a step fails.
type_first_settings() {
  local log=$1 db=$2 w until customers tasks y lists title settings
  # 1. common settings: a new file database, the values typed, the cost list, OK
  w=$(find_window "$(phrase commonsettings LNGCHOOSECONNECTION)" 300) || { echo "no database choice"; cat "$log"; exit 1; }
  answer_box "$w" Return || { echo "the database choice stays"; cat "$log"; exit 1; }
  w=$(find_window " Horalind for Outlook Common Settings" 300) || { echo "no settings window"; cat "$log"; exit 1; }
  wait_drawn "$w"
  xdotool mousemove --window "$w" 100 76 click 1      # cell A2 of the Customer list
  typed "Acme Corp"
  typed "Berg & Sons"
  typed "O'Neil"
  shot "$w" commonsettings-customers.png
  xdotool mousemove --window "$w" 107 12 click 1      # the second tab, Task
  sleep 0.5
  xdotool mousemove --window "$w" 100 76 click 1
  typed "Design"
  typed "Build"
  xdotool mousemove --window "$w" 728 298 click 1     # "Count costs by" (LNGCOSTCARRIER)
  sleep 0.5
  xdotool key --clearmodifiers Down Return
  sleep 0.3
  shot "$w" commonsettings-tasks.png
  xdotool mousemove --window "$w" 728 205 click 1     # OK
  until=$((SECONDS + HL_WAIT_LIMIT))
  while ! [ -f "$db" ] || xdotool search --onlyvisible --name "^ Horalind for Outlook Common Settings\$" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$until" ] ||
      { echo "the common settings did not close with OK ($( [ -f "$db" ] && echo "the database is there" || echo "no database")); windows shown:"; shown_windows; cat "$log"; exit 1; }
    sleep 0.1
  done
  customers=$(sqlite3 "$db" "select strName from tblMeta1 order by strName" | paste -sd'|')
  tasks=$(sqlite3 "$db" "select strName from tblMeta2 order by strName" | paste -sd'|')
  [ "$customers" = "Acme Corp|Berg & Sons|O'Neil" ] || { echo "customers stored: $customers"; exit 1; }
  [ "$tasks" = "Build|Design" ] || { echo "tasks stored: $tasks"; exit 1; }

  # 2. personal settings: every value ticked in each tab, OK
  title="Horalind for Outlook Personal Settings"
  w=$(find_window "$title" 300) || { echo "no personal settings window"; cat "$log"; exit 1; }
  wait_drawn "$w"
  shot "$w" personalsettings-start.png
  for y in 27 41 55; do xdotool mousemove --window "$w" 18 $y click 1; sleep 0.2; done
  xdotool mousemove --window "$w" 110 12 click 1      # the tab Task
  sleep 0.5
  for y in 27 41; do xdotool mousemove --window "$w" 18 $y click 1; sleep 0.2; done
  shot "$w" personalsettings-ticked.png
  xdotool mousemove --window "$w" 428 252 click 1     # OK
  settings="$HORALIND_REGISTRY_DIR/HKEY_CURRENT_USER/Software/Veltrani/Horalind for Outlook/Settings/values.json"
  wait_for "the personal settings saved by OK" eval '! window_shown "$w" && grep -qs "\"ReportChoice\"" "$settings"' ||
    { cat "$log"; exit 1; }
  lists=$(grep -A1 '"MetadataList": {' "$settings" | sed -n 's/^ *"data": "\(.*\)",\{0,1\}$/\1/p')
  [ "$lists" = "$(phrase commonsettings LNGCUSTOMER):Acme Corp;Berg & Sons;O'Neil;\\r\\n$(phrase commonsettings LNGTASK):Build;Design;\\r\\n" ] ||
    { echo "personal lists: $lists"; cat "$log"; exit 1; }
}

# The windows the program PID shows (its list of a combo box is one of its own).
windows_of() { xdotool search --onlyvisible --pid "$1" '' 2>/dev/null | wc -l; }
# windows_become PID N WHAT: waits until the program shows N windows; WHAT says what failed.
windows_become() {
  local until=$((SECONDS + HL_WAIT_LIMIT))
  until [ "$(windows_of "$1")" = "$2" ]; do
    [ "$SECONDS" -lt "$until" ] || { echo "the program shows $(windows_of "$1") windows, not $2 ($3); windows shown:" >&2; shown_windows >&2; return 1; }
    sleep 0.1
  done
}
# bar_pick PID WINDOW X N [PICTURE]: the N-th entry of the combo box of the add-in's bar whose
# arrow is at X in the program's WINDOW: its list opened with a click, Home, Down N-1 times,
# Return. The keys go once the list is open, and it returns once the list closed (the pick
# was taken); PICTURE is taken of the screen while the list is open.
bar_pick() {
  local plain
  plain=$(windows_of "$1")
  xdotool mousemove --window "$2" "$3" 46 click 1
  windows_become "$1" $((plain + 1)) "the list of the combo box at $3 did not open" || exit 1
  [ -n "${5:-}" ] && [ -n "${shots:-}" ] && import -window root "$shots/$5" 2>/dev/null || true
  xdotool key --clearmodifiers Home
  for _ in $(seq $(($4 - 1))); do xdotool key --clearmodifiers Down; done
  xdotool key --clearmodifiers Return
  windows_become "$1" "$plain" "the list of the combo box at $3 did not close" || exit 1
  sleep 0.3
}
