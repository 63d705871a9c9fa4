#!/usr/bin/env bash
# Two real board programs on one virtual X screen, sharing one data directory,
# each with its own settings (its own HOME). The first is driven with
# synthetic mouse clicks and key strokes the way a member uses it; the page
# file and the second window must show what was done.
#
#   run.sh KORVANT KORVANT_BOARD ARTIFACT_DIR
#
# ARTIFACT_DIR receives the screenshots (and the programs' output on failure)
# for a person to look at.
#
# When what the test stands on fails (a missing tool, no X server, no window
# manager), it says so in one line and exits 77, which the test driver counts
# as skipped; with KORVANT_E2E_REQUIRED=1 (CI, where the set-up installed
# everything) the same line fails the test.
set -euo pipefail

if (($# != 3)); then
  echo "usage: $0 KORVANT KORVANT_BOARD ARTIFACT_DIR" >&2
  exit 64
fi
KORVANT=$(realpath "$1")
BOARD=$(realpath "$2")
ARTIFACTS=$3
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SCREEN="python3 $HERE/screen.py"

INTERVAL=3         # the second copy's refresh interval, seconds
LEFT2_TWIPS=9600   # the second window's left edge: beside the first one
TYPED_ASCII="Osaka branch"
TYPED_JAPANESE="会議室"
TYPED="$TYPED_ASCII $TYPED_JAPANESE"
LONG_WHERE="ABCDEFGHIJKLMNOPQRSTUVWX" # wider than its box

export LC_ALL=C.UTF-8 # xdotool reads its text argument in the locale's encoding
export TZ=${TZ:-Asia/Tokyo}
# Nothing from the caller's desktop or test set-up may reach the programs.
unset QT_QPA_PLATFORM XDG_CONFIG_HOME WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS \
  QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI QT_IM_MODULE XMODIFIERS

start_time=$SECONDS
log() { printf '[e2e %3ds] %s\n' $((SECONDS - start_time)) "$*"; }
fail() {
  printf '[e2e %3ds] FAILED: %s\n' $((SECONDS - start_time)) "$*" >&2
  exit 1
}
outside() { # outside REASON: the test cannot run here; no fault of the board
  if [[ ${KORVANT_E2E_REQUIRED:-} == 1 ]]; then
    printf 'e2e: FAILED outside the board: %s\n' "$*" >&2
    exit 1
  fi
  printf 'e2e: SKIPPED, not a board failure: %s\n' "$*" >&2
  exit 77
}

missing=()
for tool in Xvfb twm xdotool import convert xprop xwininfo xdpyinfo iconv python3; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
((${#missing[@]} == 0)) || outside "${missing[*]} not installed (./korvant.sh setup installs them)"

mkdir -p "$ARTIFACTS"
rm -f "$ARTIFACTS"/*.png "$ARTIFACTS"/*.log "$ARTIFACTS"/*.json
WORK=$(mktemp -d /tmp/korvant-e2e.XXXXXX)
declare -A PIDS=() # name -> pid, for the clean-up

# Built with the leak checker, the program must exit clean; what the system's
# own libraries keep until exit (the desktop bus, fonts) is theirs, not ours.
printf 'leak:libdbus-1.so\nleak:libfontconfig.so\n' >"$WORK/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$WORK/lsan.supp:print_suppressions=0"

cleanup() {
  local status=$?
  local name
  for name in watchdog copy1 copy2 wm xvfb; do
    local pid=${PIDS[$name]:-}
    if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi
  done
  for name in watchdog copy1 copy2 wm xvfb; do
    local pid=${PIDS[$name]:-}
    [[ -n $pid ]] || continue
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if ((status != 0)); then
    cp "$WORK"/*.log "$WORK"/*.png "$WORK"/*.json "$ARTIFACTS"/ 2>/dev/null || true
    ((status == 77)) || echo "e2e: screenshots and logs are in $ARTIFACTS" >&2
  fi
  rm -rf "$WORK"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Every wait below has its own limit; this one bounds them all, so the clean-up
# runs before the test driver's own time-out would kill this script alone.
(
  sleep 85 &
  nap=$!
  trap 'kill $nap 2>/dev/null; exit 0' TERM
  wait $nap
  echo "e2e: FAILED: still running after 85 s" >&2
  kill -TERM $$
) &
PIDS[watchdog]=$!

# until SECONDS CMD...: run CMD every 0.25 s until it succeeds; fail after SECONDS.
until_ok() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.25
  done
}

# ---------------------------------------------------------------- the board files
DATA=$WORK/data
mkdir -p "$DATA"

# Records of the page file, one per line, in UTF-8 (converted below).
page_records() {
  local names=("山田 太郎" "鈴木 花子" "佐藤 一郎" "高橋 美咲" "田中 健" "伊藤 直樹" "渡辺 由美" "中村 翔" "小林 恵" "加藤 誠")
  local presence=(1 1 1 2 1 1 2 1 2 1)
  local where=("" "" "" "本社 第三会議室" "" "" "横浜 ○○商事様" "$LONG_WHERE" "研修センター" "")
  local back=("" "" "" "14:30" "" "" "直帰" "" "17:00" "")
  local common=("会議室" "外出" "出張" "休暇" "在宅勤務" "" "" "" "" "")
  local returns=("10:00" "12:00" "13:00" "15:00" "17:00" "直帰" "未定" "" "" "")
  local i
  for i in $(seq 0 9); do
    printf '"%s","%s","%s","%s","%s","%s"\n' "${names[i]}" "${presence[i]}" "${where[i]}" "${back[i]}" \
      "${common[i]}" "${returns[i]}"
  done
  for i in $(seq 0 9); do [[ $i == 4 ]] && echo '"内線 205"' || echo '""'; done # messages
  for i in $(seq 0 9); do echo '""'; done                                        # message list A
  for i in $(seq 0 9); do echo '0'; done                                         # update times
  for i in $(seq 1 100); do [[ $i == 21 ]] && echo '"大阪支店"' || echo '""'; done # own lists
  for i in $(seq 1 20); do echo '""'; done                                       # lists B
  echo '"本日 16時から全体会議"'                                                  # page message
}
to_page_file() { sed 's/$/\r/' | iconv -f UTF-8 -t CP932 >"$1"; }

page_records | to_page_file "$DATA/GROUP01.DAT"
printf '"GROUP01.DAT","営業部 第一課"\n"GROUP02.DAT","営業部 第二課"\n' | to_page_file "$DATA/GROUPS.DAT"
records=$(tr -cd '\n' <"$DATA/GROUP01.DAT" | wc -c)
((records == 161)) || fail "the page file has $records records, not 161"

# ------------------------------------------------------------ two members' homes
make_home() { # make_home DIR LEFT_TWIPS
  mkdir -p "$1/.config/korvant"
  printf '[Save]\nGroupIndex=1\nWindowTop=0\nWindowLeft=%s\n[Refresh]\nInterval=%s\n[Option]\nDataDir=%s\n' \
    "$2" "$INTERVAL" "$DATA" | sed 's/$/\r/' >"$1/.config/korvant/KORVANT.INI"
}
make_home "$WORK/home1" 0
make_home "$WORK/home2" "$LEFT2_TWIPS"

# ------------------------------------------------- the X server and window manager
# -displayfd lets the server take a free display itself: no race with other
# servers started at the same time.
# Only the server's built-in fonts: the window manager then finds the same ones
# whatever X font packages the machine has (the board draws with its own).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -fp built-ins 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
PIDS[xvfb]=$!
for _ in $(seq 60); do
  [[ -s $WORK/display ]] || ! kill -0 "${PIDS[xvfb]}" 2>/dev/null && break
  sleep 0.25
done
[[ -s $WORK/display ]] || outside "Xvfb did not start: $(grep -v '^$' "$WORK/xvfb.log" | tail -n 1)"
DISPLAY=":$(head -n 1 "$WORK/display")"
export DISPLAY
until_ok 10 xdpyinfo >/dev/null 2>&1 || outside "cannot connect to the X server $DISPLAY"
DPI=$(xdpyinfo | sed -n 's/^ *resolution: *\([0-9]*\)x.*/\1/p' | head -n 1)
[[ $DPI =~ ^[0-9]+$ ]] || fail "cannot read the X server's resolution"
log "X server $DISPLAY, $DPI dpi"

# The window manager places each window where the program asks and iconifies
# a window on request: without one, a window cannot be minimised. In a UTF-8
# locale twm wants a font set that only X bitmap font packages give, and exits
# without it; in the C locale the server's built-in "fixed" is enough. Its
# title bars are all it draws, and the test looks only at the windows inside.
cat >"$WORK/twmrc" <<'EOF'
NoGrabServer
UsePPosition "on"
RandomPlacement
IconifyByUnmapping
NoDefaults
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
EOF
LC_ALL=C twm -display "$DISPLAY" -f "$WORK/twmrc" >"$WORK/twm.log" 2>&1 &
PIDS[wm]=$!
wm_ready=0
for _ in $(seq 40); do
  kill -0 "${PIDS[wm]}" 2>/dev/null || break
  if python3 "$HERE/x11.py" wm; then wm_ready=1; break; fi
  sleep 0.25
done
if ((!wm_ready)); then
  if ! kill -0 "${PIDS[wm]}" 2>/dev/null; then
    wm_status=0
    wait "${PIDS[wm]}" || wm_status=$?
    unset "PIDS[wm]"
    outside "the window manager twm exited with status $wm_status: $(grep -v '^$' "$WORK/twm.log" | tail -n 1)"
  fi
  outside "the window manager twm did not take the screen within 10 s"
fi

# ------------------------------------------------------------------ the programs
start_copy() { # start_copy NAME HOME
  HOME=$2 "$KORVANT" >"$WORK/$1.log" 2>&1 &
  PIDS[$1]=$!
}
window_of() { # window_of NAME: the board window's id
  local id
  id=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "${PIDS[$1]}" --name '^Korvant' 2>/dev/null | head -n 1) || true
  [[ -n $id ]] || fail "no board window of $1 appeared (see $1.log)"
  echo "$id"
}
managed() { # managed WINDOW: the window manager has framed it
  local parent root
  parent=$(xwininfo -children -id "$1" 2>/dev/null | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  root=$(xwininfo -children -id "$1" 2>/dev/null | sed -n 's/^ *Root window id: \(0x[0-9a-f]*\).*/\1/p')
  [[ -n $parent && $parent != "$root" ]]
}
shot() { timeout 20 import -window "$1" "$2"; } # shot WINDOW FILE

start_copy copy1 "$WORK/home1"
start_copy copy2 "$WORK/home2"
WIN1=$(window_of copy1)
WIN2=$(window_of copy2)
wm_alive() {
  kill -0 "${PIDS[wm]}" 2>/dev/null ||
    outside "the window manager twm exited during the test: $(grep -v '^$' "$WORK/twm.log" | tail -n 1)"
}
until_ok 10 managed "$WIN1" || { wm_alive; fail "the window manager did not take copy 1's window"; }
until_ok 10 managed "$WIN2" || { wm_alive; fail "the window manager did not take copy 2's window"; }
log "copy 1 (pid ${PIDS[copy1]}) window $WIN1, copy 2 (pid ${PIDS[copy2]}) window $WIN2"

# A window is painted once it shows the page: member 1's name makes ink in
# its cell.
first_paint() { # first_paint WINDOW FILE
  shot "$1" "$2" 2>/dev/null || return 1
  local o
  o=$($SCREEN origin "$2" "$DPI" 2>/dev/null) || return 1
  # shellcheck disable=SC2086
  (($($SCREEN ink "$2" "$DPI" $o Member 1) > 20))
}
until_ok 20 first_paint "$WIN1" "$WORK/start1.png" || fail "copy 1 does not show the page"
until_ok 20 first_paint "$WIN2" "$WORK/start2.png" || fail "copy 2 does not show the page"
O1=$($SCREEN origin "$WORK/start1.png" "$DPI") || fail "cannot find the board in copy 1's window"
O2=$($SCREEN origin "$WORK/start2.png" "$DPI") || fail "cannot find the board in copy 2's window"
log "board origin inside the window: copy 1 at $O1, copy 2 at $O2"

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
