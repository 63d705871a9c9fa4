#!/usr/bin/env bash
# Two real board programs on one virtual X screen, sharing one data directory,
# each with its own settings (its own HOME). The first is driven with
# synthetic mouse clicks and key strokes the way a member uses it; the page
# file and the second window must show what was done.
#
#   run.sh KORVANT KORVANT_BOARD ARTIFACT_DIR
#
# ARTIFACT_DIR receives the screenshots (and the programs' output on failure)
# for a person to look at. What the test stands on is desktop.sh's.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TAG=e2e
TIME_LIMIT=85
TYPED_ASCII="Osaka branch"
TYPED_JAPANESE="会議室"
TYPED="$TYPED_ASCII $TYPED_JAPANESE"
# shellcheck source=desktop.sh
source "$HERE/desktop.sh"

start_desktop
start_copies


eval "$(xdotool getwindowgeometry --shell "$WIN1" | sed 's/^/W1_/')"
eval "$(xdotool getwindowgeometry --shell "$WIN2" | sed 's/^/W2_/')"
# The second window stands where its settings put it (the frame's left edge).
left2=$((LEFT2_TWIPS * DPI / 1440))
((W2_X >= left2 && W2_X < left2 + 20)) || fail "copy 2's window is at x=$W2_X, not at its WindowLeft ($left2 px)"
((W1_X + W1_WIDTH <= W2_X)) || fail "the two windows overlap (copy 1 at x=$W1_X, width $W1_WIDTH; copy 2 at x=$W2_X)"

# shellcheck disable=SC2086
{
  colour() { $SCREEN colour "$1" "$DPI" $2 "$3" "$4"; } # colour SHOT ORIGIN CONTROL ROW
  ink() { $SCREEN ink "$1" "$DPI" $2 "$3" "$4"; }
  point() { $SCREEN point "$DPI" $1 "$2" "$3"; }      # point ORIGIN CONTROL ROW
}
[[ $(colour "$WORK/start1.png" "$O1" Member 4) == "255 0 0" ]] || fail "copy 1: member 4 is not shown out (red)"
[[ $(colour "$WORK/start2.png" "$O2" Member 2) == "255 255 255" ]] || fail "copy 2: member 2 is not shown in (white) at the start"
ink2_before=$(ink "$WORK/start2.png" "$O2" Whereabouts 3)

# ------------------------------------------------------- a member uses copy 1
click() { # click WINDOW X Y
  timeout 10 xdotool mousemove --window "$1" "$2" "$3" click 1
}
read -r mx my <<<"$(point "$O1" Member 2)"
read -r wx wy <<<"$(point "$O1" Whereabouts 3)"
# Keys for the Japanese characters first, or some of them get lost (x11.py).
python3 "$HERE/x11.py" bind "$TYPED" || fail "cannot put the characters to type on the keyboard map"
sleep 0.3
# Click, click and type without a pause longer than the save delay, so the
# change is one edit: one lock, one save.
click "$WIN1" "$mx" "$my" || fail "cannot click copy 1's name cell of member 2"
sleep 0.1
click "$WIN1" "$wx" "$wy" || fail "cannot click copy 1's whereabouts box of row 3"
sleep 0.1
timeout 20 xdotool type --delay 40 "$TYPED" || fail "xdotool could not type"
typed_at=$SECONDS
log "clicked member 2, typed \"$TYPED\" into row 3's whereabouts"

# The page file holds the change once the typing has paused (a second) and
# the next tick has saved it. Watched without a lock: a reader's lock at the
# moment copy 1 takes the edit lock would make copy 1 report the page busy.
written() {
  python3 - "$DATA/GROUP01.DAT" "$TYPED" <<'EOF'
import csv, sys
lines = open(sys.argv[1], "rb").read().decode("cp932", "replace").split("\r\n")
if len(lines) != 162 or lines[161] != "":
    sys.exit(1)  # not yet, or being written
row2, row3 = next(csv.reader([lines[1]])), next(csv.reader([lines[2]]))
sys.exit(0 if row2[1] == "2" and row3[2] == sys.argv[2] else 1)
EOF
}
until_ok 15 written || fail "the page file does not hold the change (member 2 out, row 3 \"$TYPED\")"
# Then read as any other program reads it, under the lock.
"$BOARD" --data-dir "$DATA" dump 1 --json --retry 5 >"$WORK/dump.json" 2>"$WORK/board.log" ||
  fail "korvant-board cannot read the page (see board.log)"
python3 - "$WORK/dump.json" "$TYPED" <<'EOF' || fail "korvant-board does not see the change: see dump.json"
import json, sys
page = json.load(open(sys.argv[1], encoding="utf-8"))
rows = {r["row"]: r for r in page["rows"]}
sys.exit(0 if rows[2]["presence"] == "2" and rows[3]["whereabouts"] == sys.argv[2] else 1)
EOF
saved_at=$SECONDS
log "the page file holds it $((saved_at - typed_at)) s after the typing"
# Written whole, with the rest of the page as it was.
python3 - "$WORK/dump.json" <<'EOF' || fail "the page file lost data in the save: see dump.json"
import json, sys
page = json.load(open(sys.argv[1], encoding="utf-8"))
rows = {r["row"]: r for r in page["rows"]}
checks = [
    ("161 records", page["records"] == 161 and not page["cutShort"]),
    ("group title", page["title"] == "営業部 第一課"),
    ("page message", page["pageMessage"] == "本日 16時から全体会議"),
    ("names", [rows[n]["name"] for n in (1, 2, 3, 10)] == ["山田 太郎", "鈴木 花子", "佐藤 一郎", "加藤 誠"]),
    ("row 4", (rows[4]["presence"], rows[4]["whereabouts"], rows[4]["return"]) == ("2", "本社 第三会議室", "14:30")),
    ("row 5 message", rows[5]["message"] == "内線 205"),
    ("update times of rows 2 and 3", rows[2]["updateTime"]["serial"] > 0 and rows[3]["updateTime"]["serial"] > 0),
    ("no update time on row 1", rows[1]["updateTime"]["serial"] == 0),
]
bad = [name for name, ok in checks if not ok]
if bad:
    print("e2e: wrong after the save:", ", ".join(bad), file=sys.stderr)
    sys.exit(1)
EOF

# The second copy looks at the file every INTERVAL seconds and reloads it.
reloaded() {
  shot "$WIN2" "$WORK/copy2.png" 2>/dev/null || return 1
  [[ $(colour "$WORK/copy2.png" "$O2" Member 2) == "255 0 0" ]]
}
# A refresh every INTERVAL seconds, on a one-second tick, to the second of the
# file's time: a few seconds more for a busy machine.
until_ok $((INTERVAL + 6)) reloaded || fail "copy 2's name cell of member 2 did not turn red within $((INTERVAL + 6)) s of the save"
log "copy 2 shows member 2 out $((SECONDS - saved_at)) s after the save"
ink2_after=$(ink "$WORK/copy2.png" "$O2" Whereabouts 3)
((ink2_after > ink2_before + 20)) || fail "copy 2 shows no text in row 3's whereabouts ($ink2_before dark pixels before, $ink2_after after)"
shot "$WIN1" "$WORK/copy1.png" || fail "cannot take copy 1's screenshot"
[[ $(colour "$WORK/copy1.png" "$O1" Member 2) == "255 0 0" ]] || fail "copy 1's name cell of member 2 is not red after the click"
cp "$WORK/start1.png" "$ARTIFACTS/copy1-start.png"
cp "$WORK/start2.png" "$ARTIFACTS/copy2-start.png"
cp "$WORK/copy1.png" "$WORK/copy2.png" "$WORK/dump.json" "$ARTIFACTS/"

# ------------------------------- a reload from another process keeps boxes shown
# In copy 2 the caret is left at the end of row 8's long whereabouts, then
# another program saves a change of another row: row 8 must still show its
# text once copy 2 has reloaded.
ink8_before=$(ink "$WORK/copy2.png" "$O2" Whereabouts 8)
((ink8_before > 20)) || fail "copy 2 shows nothing in row 8's whereabouts at the start"
read -r w8x w8y <<<"$(point "$O2" Whereabouts 8)"
read -r w1x w1y <<<"$(point "$O2" Whereabouts 1)"
click "$WIN2" "$w8x" "$w8y" || fail "cannot click copy 2's whereabouts box of row 8"
timeout 10 xdotool key ctrl+End || fail "xdotool could not press Ctrl+End"
click "$WIN2" "$w1x" "$w1y" || fail "cannot click copy 2's whereabouts box of row 1"
"$BOARD" --data-dir "$DATA" set 1 5 --out --retry 5 >>"$WORK/board.log" 2>&1 ||
  fail "korvant-board could not mark member 5 out (see board.log)"
shows_member5_out() {
  shot "$WIN2" "$WORK/copy2-reload.png" 2>/dev/null || return 1
  [[ $(colour "$WORK/copy2-reload.png" "$O2" Member 5) == "255 0 0" ]]
}
until_ok $((INTERVAL + 6)) shows_member5_out || fail "copy 2 did not show korvant-board's change of member 5"
ink8_after=$(ink "$WORK/copy2-reload.png" "$O2" Whereabouts 8)
((ink8_after * 2 > ink8_before)) ||
  fail "copy 2's row 8 went blank in the reload ($ink8_before dark pixels before, $ink8_after after): see copy2-reload.png"
log "copy 2 still shows row 8's whereabouts after the reload ($ink8_before dark pixels before, $ink8_after after)"

# Enter after a time in a Return box leaves the time in sight.
read -r r1x r1y <<<"$(point "$O2" Return 1)"
click "$WIN2" "$r1x" "$r1y" || fail "cannot click copy 2's return box of row 1"
timeout 10 xdotool type --delay 40 "15:00" || fail "xdotool could not type"
timeout 10 xdotool key Return || fail "xdotool could not press Enter"
sleep 0.3
shot "$WIN2" "$WORK/copy2-enter.png" || fail "cannot take copy 2's screenshot"
(($(ink "$WORK/copy2-enter.png" "$O2" Return 1) > 20)) || fail "row 1's return box went blank after Enter: see copy2-enter.png"
cp "$WORK/copy2-reload.png" "$WORK/copy2-enter.png" "$ARTIFACTS/"

# ------------------------------------------------------ Esc minimises copy 1
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
iconic "$WIN1" && fail "copy 1 is minimised before Esc"
timeout 10 xdotool mousemove --window "$WIN1" "$wx" "$wy" || true
timeout 10 xdotool windowfocus --sync "$WIN1" || fail "cannot focus copy 1"
timeout 10 xdotool key Escape || fail "xdotool could not press Esc"
until_ok 5 iconic "$WIN1" || fail "Esc did not minimise copy 1 (WM_STATE: $(xprop -id "$WIN1" WM_STATE 2>&1 | tr '\n' ' '))"
iconic "$WIN2" && fail "copy 2 was minimised too"
log "Esc minimised copy 1"

# ------------------------------------------------------------ close both copies
# The window manager's close request: the program runs its own exit.
close_copy() { # close_copy NAME WINDOW
  local pid=${PIDS[$1]} status=0
  python3 "$HERE/x11.py" close "$2" || fail "cannot ask $1's window to close"
  until_ok 10 bash -c "! kill -0 $pid 2>/dev/null" || fail "$1 did not exit when its window was closed"
  wait "$pid" || status=$?
  unset "PIDS[$1]"
  ((status == 0)) || fail "$1 exited with status $status (see $1.log)"
}
close_copy copy1 "$WIN1"
close_copy copy2 "$WIN2"
# Each wrote its settings at exit; the minimised one left its window place alone.
ini1=$WORK/home1/.config/korvant/KORVANT.INI
ini2=$WORK/home2/.config/korvant/KORVANT.INI
grep -q '^Groups=20' "$ini1" || fail "copy 1 did not write its settings at exit"
grep -q '^Groups=20' "$ini2" || fail "copy 2 did not write its settings at exit"
grep -q '^WindowHeight=' "$ini1" && fail "copy 1 wrote its window size although it was closed minimised"
grep -q '^WindowHeight=' "$ini2" || fail "copy 2 did not write its window size at exit"
log "both copies closed; all checks passed in $((SECONDS - start_time)) s"
