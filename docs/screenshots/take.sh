#!/usr/bin/env bash
# Takes the README's screenshots: real board programs on the end-to-end
# tests' virtual desktop (Xvfb with the twm window manager, so every window
# has its frame and title), driven the way a member uses them.
#
#   docs/screenshots/take.sh build/korvant build/korvant-board docs/screenshots
#
# Besides what ./korvant.sh setup installs, the terminal picture needs xterm.
# Look at every picture before committing it.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/e2e" && pwd)
TAG=shots
TIME_LIMIT=150
(($# == 3)) || { echo "usage: $0 KORVANT KORVANT_BOARD OUTPUT_DIR" >&2; exit 64; }
OUT=$(realpath "$3")
# The desktop clears its own artifact folder: not the one the pictures go to.
set -- "$1" "$2" "$(mktemp -d /tmp/korvant-shots-log.XXXXXX)"
# shellcheck source=../../tests/e2e/desktop.sh
source "$HERE/desktop.sh"
command -v xterm >/dev/null 2>&1 || outside "xterm not installed (apt-get install xterm)"

# Copy 1 greys rows untouched for a day; rows 6 and 8 were last changed three
# days ago (the update-time records 36 and 38, as serial dates).
sed -i 's/^\[Option\]\r$/[Option]\r\nPastHours=24\r/' "$WORK/home1/.config/korvant/KORVANT.INI"
python3 - "$DATA/GROUP01.DAT" <<'EOF'
import datetime, sys
path = sys.argv[1]
lines = open(path, "rb").read().split(b"\r\n")
now = datetime.datetime.now()
def serial(t):
    return (t - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
for record, age in ((31, 0.2), (32, 0.1), (36, 3 * 24), (38, 3 * 24), (39, 1.5)):
    lines[record - 1] = b"%.6f" % serial(now - datetime.timedelta(hours=age))
# Ten ready-made whereabouts for everyone (the fifth field of records 1 to 10).
common = ["会議室", "外出", "出張", "休暇", "在宅勤務", "本社", "大阪支店", "研修センター", "来客中", "昼食"]
for i, entry in enumerate(common):
    fields = lines[i].split(b'","')
    fields[4] = entry.encode("cp932")
    lines[i] = b'","'.join(fields)
open(path, "wb").write(b"\r\n".join(lines))
EOF

start_desktop
start_copies
log "taking the pictures into $OUT"

click() { timeout 10 xdotool mousemove --window "$1" "$2" "$3" click 1; }
# shellcheck disable=SC2086
point() { $SCREEN point "$DPI" $1 "$2" "$3"; } # point ORIGIN CONTROL ROW
# The window with its frame, as a member sees it.
framed() { # framed WINDOW FILE
  sleep 0.6
  timeout 20 import -frame -window "$1" "$2"
}
# The part of the screen holding the board window's frame and whatever lies
# over it (a message box).
around_board() { # around_board FILE
  sleep 0.6
  local x y w h
  eval "$(xdotool getwindowgeometry --shell "$WIN1")"
  x=$((X - 8)) y=$((Y - 45)) w=$((WIDTH + 16)) h=$((HEIGHT + 55))
  ((x >= 0)) || x=0
  ((y >= 0)) || y=0
  timeout 20 import -window root -crop "${w}x${h}+${x}+${y}" +repage "$1"
}
shown_named() { # shown_named TITLE: a shown window with exactly this title
  local id
  for id in $(timeout 2 xdotool search --onlyvisible --name "^$1" 2>/dev/null); do
    [[ $(xdotool getwindowname "$id" 2>/dev/null) == "$1" ]] && { echo "$id"; return 0; }
  done
  return 1
}
# The dialog titled TITLE, once it shows, into FILE; then Esc closes it.
dialog_shot() { # dialog_shot TITLE FILE
  until_ok 5 shown_named "$1" >/dev/null || fail "no window \"$1\" opened"
  local id
  id=$(shown_named "$1")
  framed "$id" "$2"
  press_in "$id" Escape
}
press_in() { timeout 10 xdotool windowfocus --sync "$1" key "${@:2}"; }
copy2_moves_away() { timeout 10 xdotool windowmove "$WIN2" 700 520; }

# ---------------------------------------------------------------- the board
copy2_moves_away
read -r wx wy <<<"$(point "$O1" Whereabouts 2)"
click "$WIN1" "$wx" "$wy"
framed "$WIN1" "$OUT/board.png"

# -------------------------------------------------- F2: the row's update time
timeout 10 xdotool keydown F2
framed "$WIN1" "$OUT/update_time.png"
timeout 10 xdotool keyup F2

# --------------------------------------------------------- the busy message
# A key typed here, and before the next tick takes the lock another program
# saves the page: the board says the page is busy. Tried again should the
# tick come first.
read -r bx by <<<"$(point "$O1" Whereabouts 10)"
shown=
for attempt in 1 2 3 4 5; do
  click "$WIN1" "$bx" "$by"
  timeout 10 xdotool type "x"
  "$BOARD" --data-dir "$DATA" set 1 9 --message "内線 31$attempt" --retry 5 >/dev/null
  if until_ok 3 shown_named Korvant >/dev/null; then
    shown=$(shown_named Korvant)
    break
  fi
  sleep 2 # the x was saved: take it out again and wait for the page to settle
  click "$WIN1" "$bx" "$by"
  timeout 10 xdotool key ctrl+a BackSpace
  sleep 3
done
[[ -n $shown ]] || fail "the busy message never showed"
around_board "$OUT/busy.png"
press_in "$shown" Return
sleep $((INTERVAL + 1))

# ----------------------------------------------------------- the zoom editor
python3 "$HERE/x11.py" bind "営業会議" || fail "cannot put the characters to type on the keyboard map"
click "$WIN1" "$wx" "$wy"
timeout 10 xdotool type --delay 40 "営業会議"
sleep 2
# The narrow button at the box's right edge, 1620 twips right of its middle.
click "$WIN1" $((wx + 1620 * DPI / 1440)) "$wy"
dialog_shot Whereabouts "$OUT/zoom_editor.png"

# ------------------------------------------- the list editor and the options
# Through the Settings menu's access keys.
for item in "r Return list_editor" "o Option options"; do
  read -r access title file <<<"$item"
  press_in "$WIN1" alt+s
  sleep 0.4
  timeout 10 xdotool key "$access"
  dialog_shot "$title" "$OUT/$file.png"
  sleep 0.5
done

# ------------------------------------------------------ korvant-board show
cat >"$WORK/show.sh" <<EOF
cd "$WORK"
printf '\$ korvant-board show 1\n'
"$BOARD" --data-dir "$DATA" show 1
printf '\$ '
sleep 60
EOF
xterm -geometry 92x16+20+20 -fa "Liberation Mono" -fd IPAMincho -fs 10 -bg white -fg black -T "Terminal" \
  -e bash "$WORK/show.sh" >"$WORK/xterm.log" 2>&1 &
PIDS[xterm]=$!
term=$(timeout 20 xdotool search --sync --onlyvisible --pid "${PIDS[xterm]}" 2>/dev/null | head -n 1) ||
  fail "no terminal window"
sleep 1.5
framed "$term" "$OUT/korvant_board_show.png"

log "pictures written: $(cd "$OUT" && ls -- *.png | tr '\n' ' ')"
