#!/usr/bin/env bash
# Two real boards on private session and system buses with a pretend logind
# and notification server (fake_desktop). Copy 1 follows the desktop session
# with its jump mark on member 3; copy 2 asks to be told when member 3 is
# back. Locking, unlocking, shutting down and stopping copy 1 must reach the
# page file; copy 2's notice must reach the notification server once; an
# overdue return time must show in red.
#
#   desktop_session.sh KORVANT KORVANT_BOARD ARTIFACT_DIR FAKE_DESKTOP
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TAG=desktop
TIME_LIMIT=100
FAKE=$(realpath "$4")
set -- "$1" "$2" "$3"
# shellcheck source=desktop.sh
source "$HERE/desktop.sh"

command -v dbus-daemon >/dev/null 2>&1 || outside "dbus-daemon not installed (./korvant.sh setup installs it)"

# Member 4 is out with "14:30", written two days ago at 08:00: long overdue
# at any hour. Member 7 is out with "直帰": never overdue.
two_days_ago=$(python3 -c '
import time
t = int(time.time()) - 2 * 86400
local = t + time.localtime(t).tm_gmtoff
print(25569 + (local - local % 86400 + 8 * 3600) / 86400)')
sed -i "34s/.*/$two_days_ago\r/" "$DATA/GROUP01.DAT"

# ------------------------------------------------------------- private buses
printf '%s\n' "<busconfig><type>session</type><listen>unix:dir=$WORK</listen>" \
  '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>' \
  '</busconfig>' >"$WORK/bus.conf"
start_bus() { # start_bus NAME: a dbus-daemon; its address in WORK/NAME.address
  dbus-daemon --config-file="$WORK/bus.conf" --nofork --print-address=1 >"$WORK/$1.address" 2>"$WORK/$1-bus.log" &
  PIDS[$1-bus]=$!
  until_ok 10 test -s "$WORK/$1.address" || outside "dbus-daemon did not start: $(tail -n 1 "$WORK/$1-bus.log")"
}
start_bus session
start_bus system
export DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$WORK/session.address")
DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$WORK/system.address")
unset XDG_SESSION_ID
mkfifo "$WORK/desk.fifo"
"$FAKE" "$WORK/desk.fifo" >"$WORK/desk.log" 2>&1 &
PIDS[desk]=$!
until_ok 10 grep -q '^ready' "$WORK/desk.log" || fail "fake_desktop did not start (see desk.log)"
desk() { echo "$1" >"$WORK/desk.fifo"; }

# Into copy 1's own [Option] section (a second one would not be read).
sed -i 's/^\[Option\]\r$/[Option]\r\nFollowSession=1\r/' "$WORK/home1/.config/korvant/KORVANT.INI"
printf '[Jump]\r\nGroup=1\r\nWhereabouts=3\r\n' >>"$WORK/home1/.config/korvant/KORVANT.INI"

# Member 3's presence and whereabouts as the page file holds them; read
# without a lock, as the other end-to-end tests watch it.
row3() {
  python3 -c '
import csv, sys
lines = open(sys.argv[1], "rb").read().decode("cp932", "replace").split("\r\n")
if len(lines) != 162:
    sys.exit(1)
row = next(csv.reader([lines[2]]))
print(row[1], row[2] if row[2] else "-")' "$DATA/GROUP01.DAT"
}
row3_is() { [[ $(row3 2>/dev/null) == "$1" ]]; }
shows_member3() { # shows_member3 R G B: copy 2's name cell of member 3 has that colour
  shot "$WIN2" "$WORK/copy2.png" 2>/dev/null &&
    [[ $($SCREEN colour "$WORK/copy2.png" "$DPI" $O2 Member 3) == "$*" ]]
}
notices() { grep -c '^notify ' "$WORK/desk.log" || true; }

start_desktop
# A tray for the icons, there before the boards start (looked at below).
if command -v trayer >/dev/null 2>&1; then
  trayer --edge top --align right --widthtype pixel --width 120 --height 32 --transparent false \
    >"$WORK/trayer.log" 2>&1 &
  PIDS[trayer]=$!
  sleep 0.5
fi
start_copies
until_ok 10 grep -q '^inhibit shutdown:sleep delay' "$WORK/desk.log" || fail "copy 1 took no delay inhibitor from logind"
log "copy 1 follows logind's session and holds a delay inhibitor"

# ---------------------------------------------------------- the overdue time
shot "$WIN1" "$WORK/overdue.png"
# shellcheck disable=SC2086
red4=$($SCREEN redink "$WORK/overdue.png" "$DPI" $O1 Return 4)
# shellcheck disable=SC2086
red7=$($SCREEN redink "$WORK/overdue.png" "$DPI" $O1 Return 7)
((red4 > 20)) || fail "member 4's return time 14:30 of two days ago is not red ($red4 red pixels)"
((red7 == 0)) || fail "member 7's 直帰 shows red ($red7 red pixels)"
log "member 4's overdue 14:30 is red, member 7's 直帰 is not"

# ------------------------------------------------------- lock and the notice
desk lock
until_ok 10 row3_is "2 -" || fail "after Lock the page file has member 3 as '$(row3)', not out"
log "Lock: member 3 out in the page file"
until_ok $((INTERVAL + 6)) shows_member3 255 0 0 || fail "copy 2 does not show member 3 out"
# Copy 2 asks to be told when member 3 is back: a right click on the name,
# then the menu's one entry just below and right of the pointer.
# shellcheck disable=SC2086
read -r nx ny <<<"$($SCREEN point "$DPI" $O2 Member 3)"
windows2() { xdotool search --onlyvisible --pid "${PIDS[copy2]}" 2>/dev/null | wc -l; }
before=$(windows2)
menu_opens() { # the menu is a window of its own
  timeout 10 xdotool mousemove --window "$WIN2" "$nx" "$ny"
  sleep 0.3 # the cell sees the pointer arrive before the button
  timeout 10 xdotool click 3
  sleep 0.5
  (($(windows2) > before))
}
until_ok 8 menu_opens || fail "a right click on copy 2's name cell of member 3 opens no menu"
shot root "$WORK/menu.png" 2>/dev/null || true
timeout 10 xdotool mousemove --window "$WIN2" $((nx + 40)) $((ny + 12))
sleep 0.3
timeout 10 xdotool click 1
sleep 0.3

desk unlock
until_ok 10 row3_is "1 -" || fail "after Unlock the page file has member 3 as '$(row3)', not in"
log "Unlock: member 3 in"
until_ok $((INTERVAL + 8)) grep -q '^notify Korvant|佐藤 一郎 さんが在席になりました|' "$WORK/desk.log" ||
  fail "copy 2 sent no notification for member 3 (see desk.log, menu.png)"
log "copy 2's notice reached the notification server"

# ------------------------------------------------------- shutdown and resume
desk shutdown
until_ok 5 row3_is "2 -" || fail "after PrepareForShutdown the page file has member 3 as '$(row3)'"
desk 'delay?'
until_ok 5 grep -q '^delay released' "$WORK/desk.log" || fail "copy 1 kept its delay inhibitor after saving"
log "PrepareForShutdown: member 3 out and saved, the delay let go"
desk resume
until_ok 10 row3_is "1 -" || fail "after the shutdown was called off member 3 is '$(row3)'"
until_ok $((INTERVAL + 6)) shows_member3 255 255 255 || fail "copy 2 does not show member 3 back in"
(($(notices) == 1)) || fail "copy 2 told $(notices) times, not once (see desk.log)"
log "resumed: member 3 in again, and copy 2 did not tell a second time"

# ------------------------------------------------------------ the tray icon
# With a tray (trayer) on the screen, copy 1's icon shows member 3's
# presence, and a click on it marks member 3 out and in.
icon_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "${PIDS[copy1]}" --name '^Korvant$' 2>/dev/null); do
    [[ $w != "$WIN1" ]] && echo "$w" && return 0
  done
  return 1
}
icon_colour_is() { # icon_colour_is R G B: the icon's square has that colour (a hundred pixels and more)
  local icon count
  icon=$(icon_window) && shot "$icon" "$WORK/icon.png" 2>/dev/null || return 1
  count=$(convert "$WORK/icon.png" -format '%c' histogram:info:- | grep -F "($1,$2,$3)" | awk '{print $1 + 0}')
  ((${count:-0} >= 100))
}
click_icon() {
  local icon
  icon=$(icon_window) || return 1
  timeout 10 xdotool mousemove --window "$icon" 11 11
  sleep 0.3
  timeout 10 xdotool click 1
}
if [[ -n ${PIDS[trayer]:-} ]]; then
  until_ok 10 icon_window >/dev/null || fail "copy 1 put no icon into the tray"
  until_ok 5 icon_colour_is 255 255 255 || fail "copy 1's tray icon is not white while member 3 is in"
  click_icon || fail "cannot click copy 1's tray icon"
  until_ok 10 row3_is "2 -" || fail "a click on the tray icon did not mark member 3 out ('$(row3)')"
  until_ok 5 icon_colour_is 255 0 0 || fail "copy 1's tray icon is not red while member 3 is out"
  click_icon || fail "cannot click copy 1's tray icon"
  until_ok 10 row3_is "1 -" || fail "a second click on the tray icon did not mark member 3 in ('$(row3)')"
  log "tray icon: white, a click marks out and turns it red, another marks in"
else
  log "trayer not installed: the tray icon is not looked at"
fi

# ------------------------------------------------ the board told to stop
pid1=${PIDS[copy1]}
kill -TERM "$pid1"
until_ok 10 bash -c "! kill -0 $pid1 2>/dev/null" || fail "copy 1 did not exit on SIGTERM"
status=0
wait "$pid1" || status=$?
unset "PIDS[copy1]"
((status == 0)) || fail "copy 1 exited with status $status after SIGTERM (see copy1.log)"
row3_is "2 -" || fail "copy 1 stopped without marking member 3 out ('$(row3)')"
log "SIGTERM: member 3 out and saved before copy 1 exited"
cp "$WORK/overdue.png" "$ARTIFACTS/"
log "passed"
