#!/usr/bin/env bash
# Japanese typed through a real input method: fcitx5 with the Anthy engine on
# a private session bus, copy 1 of the board connected to it through Qt's
# fcitx5 front end, copy 2 beside it without one.
#
#   ime.sh KORVANT KORVANT_BOARD ARTIFACT_DIR
#
# Romaji typed with xdotool is converted and committed, saved and shown by
# copy 2. Then, twice, another program saves the very box being composed
# while the composition is open; after the commit the page file must hold
# the other program's text untouched, the member being told the page was
# busy: never the composition spliced into the other text.
#
# Skipped (exit 77, with the reason) where fcitx5, its Qt 6 front end, Anthy
# or dbus is missing; desktop.sh sets up the rest.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TAG=ime
TIME_LIMIT=100
# shellcheck source=desktop.sh
source "$HERE/desktop.sh"

missing=()
for tool in fcitx5 fcitx5-remote dbus-daemon; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
# The front end is a Qt plugin, the engine an fcitx5 add-on: files, not commands.
compgen -G "/usr/lib/*/qt6/plugins/platforminputcontexts/libfcitx5platforminputcontextplugin.so" >/dev/null ||
  missing+=(fcitx5-frontend-qt6)
compgen -G "/usr/lib/*/fcitx5/anthy.so" >/dev/null || missing+=(fcitx5-anthy)
((${#missing[@]} == 0)) || outside "${missing[*]} not installed (./korvant.sh setup installs them)"

start_desktop

# ---------------------------------------------- a session bus and the input method
export XDG_RUNTIME_DIR=$WORK/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A bus that starts no service on demand: with the system's service files it
# would start a second fcitx5 (in the bus's HOME, without Anthy) at the first
# call for one, which then holds the name the fcitx5 below asks for.
cat >"$WORK/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$WORK/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$WORK/bus.conf" --nofork --nopidfile >"$WORK/dbus.log" 2>&1 &
PIDS[dbus]=$!
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/bus"
until_ok 10 test -S "$WORK/bus" || outside "the session bus did not start (see dbus.log)"

# fcitx5 reads its engines from the profile of the HOME it runs in; the
# board's copy 1 and fcitx5 share one.
IME_HOME=$WORK/home1
mkdir -p "$IME_HOME/.config/fcitx5"
cat >"$IME_HOME/.config/fcitx5/profile" <<'EOF'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=anthy

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=anthy
Layout=

[GroupOrder]
0=Default
EOF
HOME=$IME_HOME fcitx5 >"$WORK/fcitx5.log" 2>&1 &
PIDS[fcitx5]=$!
remote() { HOME=$IME_HOME fcitx5-remote "$@" 2>/dev/null; }
until_ok 15 remote >/dev/null || outside "fcitx5 did not come up on the session bus (see fcitx5.log)"
log "fcitx5 (pid ${PIDS[fcitx5]}) on the private session bus"

COPY1_ENV=(QT_IM_MODULE=fcitx XMODIFIERS=@im=fcitx)
start_copies

# shellcheck disable=SC2086
{
  point() { $SCREEN point "$DPI" $1 "$2" "$3"; } # point ORIGIN CONTROL ROW
  ink() { $SCREEN ink "$1" "$DPI" $2 "$3" "$4"; } # ink SHOT ORIGIN CONTROL ROW
}
click() { timeout 10 xdotool mousemove --window "$1" "$2" "$3" click 1; }
key() { timeout 10 xdotool key --delay 80 "$@" || fail "xdotool could not press $*"; }
type_romaji() { timeout 20 xdotool type --delay 80 "$1" || fail "xdotool could not type $1"; }

# field ROW COLUMN: the page file's text (columns: 1 name, 3 whereabouts, 4 return)
field() {
  python3 - "$DATA/GROUP01.DAT" "$1" "$2" <<'EOF'
import csv, sys
lines = open(sys.argv[1], "rb").read().decode("cp932", "replace").split("\r\n")
if len(lines) != 162:
    sys.exit(1)  # being written
print(next(csv.reader([lines[int(sys.argv[2]) - 1]]))[int(sys.argv[3]) - 1])
EOF
}
field_is() { [[ $(field "$1" "$2") == "$3" ]]; }

# Into copy 1's box CONTROL ROW, with the input method on.
focus_box() { # focus_box CONTROL ROW
  local x y
  read -r x y <<<"$(point "$O1" "$1" "$2")"
  click "$WIN1" "$x" "$y" || fail "cannot click copy 1's $1 box of row $2"
  key End
  if [[ $(remote) != 2 ]]; then key ctrl+space; fi
  until_ok 5 test "$(remote)" = 2 || fail "the input method did not turn on in copy 1 (fcitx5-remote: $(remote))"
}
composing_shown() { # composing_shown CONTROL ROW SHOT: the preedit makes ink in the box
  shot "$WIN1" "$3" 2>/dev/null && (($(ink "$3" "$O1" "$1" "$2") > 20))
}

# ------------------------------------------------ typed, converted, committed, saved
focus_box Whereabouts 3
type_romaji kaigisitu
until_ok 5 composing_shown Whereabouts 3 "$WORK/composing.png" || fail "no composition shows in copy 1's box"
key space Return
until_ok 10 field_is 3 3 "会議室" || fail "the page file's row 3 holds \"$(field 3 3)\", not 会議室"
shows_row3() {
  shot "$WIN2" "$WORK/copy2.png" 2>/dev/null && (($(ink "$WORK/copy2.png" "$O2" Whereabouts 3) > 20))
}
until_ok $((INTERVAL + 6)) shows_row3 || fail "copy 2 does not show the committed whereabouts"
log "かいぎしつ converted and committed: the page holds 会議室 and copy 2 shows it"

# ------------------------------------ another program saves the box being composed
# The message box: a shown window titled with the board's name alone (the
# board's own title has the date after it).
busy_box() {
  local id
  for id in $(timeout 2 xdotool search --onlyvisible --name '^Korvant' 2>/dev/null); do
    [[ $(xdotool getwindowname "$id" 2>/dev/null) == Korvant ]] && { echo "$id"; return 0; }
  done
  return 1
}
# splice_case CONTROL ROW COLUMN ROMAJI OTHER_TEXT OPTION
splice_case() {
  local control=$1 row=$2 column=$3 romaji=$4 other=$5 option=$6 before
  before=$(field "$row" "$column")
  focus_box "$control" "$row"
  type_romaji "$romaji"
  until_ok 5 composing_shown "$control" "$row" "$WORK/splice-$row.png" || fail "no composition shows in row $row"
  "$BOARD" --data-dir "$DATA" set 1 "$row" "$option" "$other" --retry 5 >>"$WORK/board.log" 2>&1 ||
    fail "korvant-board could not save row $row (see board.log)"
  # Long enough for copy 1's refresh to have come, had it not waited.
  sleep $((INTERVAL + 2))
  composing_shown "$control" "$row" "$WORK/splice-$row.png" || fail "row $row's composition vanished under the refresh"
  key space Return
  local box
  until_ok 8 busy_box >/dev/null || fail "copy 1 was not told the page was busy after committing into row $row (page: \"$(field "$row" "$column")\")"
  box=$(busy_box)
  sleep 0.5 # painted
  shot "$box" "$WORK/busy-$row.png" 2>/dev/null || true
  timeout 10 xdotool windowfocus --sync "$box" key Return || fail "cannot press OK on the busy message"
  until_ok 5 bash -c "! xwininfo -id $box 2>/dev/null | grep -q IsViewable" || fail "the busy message did not close"
  sleep 2 # a save of the composition would come within the second after it
  local stored
  stored=$(field "$row" "$column")
  [[ $stored == "$other" ]] || fail "row $row holds \"$stored\": not the other program's \"$other\" (it held \"$before\")"
  log "row $row: composition \"$romaji\" over \"$before\" while another program saved \"$other\": refused as busy, the page holds \"$stored\""
}
splice_case Return 1 4 yuugata "15:00" --return
splice_case Whereabouts 4 3 kaigisitu "大阪支店" --where
cp "$WORK"/busy-*.png "$WORK/composing.png" "$WORK/copy2.png" "$ARTIFACTS/" 2>/dev/null || true

log "all input method checks passed in $((SECONDS - start_time)) s"
