# The virtual desktop the end-to-end tests stand on, sourced by each of them:
# the arguments, the clean-up and time limit, a page with ten members in a
# fresh data directory, two members' homes, an X server with a window
# manager, and two board programs on it.
#
# Before sourcing: HERE (this folder), TAG (the log prefix) and TIME_LIMIT
# (seconds the whole test may take). Then:
#   start_desktop          Xvfb and twm; sets DISPLAY and DPI
#   start_copies           copy 1 and copy 2 (COPY1_ENV: more of copy 1's
#                          environment); sets WIN1, WIN2 and the board's
#                          origin inside each window, O1 and O2
#
# When what a test stands on fails (a missing tool, no X server, no window
# manager), it says so in one line and exits 77, which the test driver counts
# as skipped; with KORVANT_E2E_REQUIRED=1 (CI, where the set-up installed
# everything) the same line fails the test.

if (($# != 3)); then
  echo "usage: $0 KORVANT KORVANT_BOARD ARTIFACT_DIR" >&2
  exit 64
fi
KORVANT=$(realpath "$1")
BOARD=$(realpath "$2")
ARTIFACTS=$3
SCREEN="python3 $HERE/screen.py"

INTERVAL=3         # the copies' refresh interval, seconds
LEFT2_TWIPS=9600   # the second window's left edge: beside the first one
LONG_WHERE="ABCDEFGHIJKLMNOPQRSTUVWX" # wider than its box
COPY1_ENV=()

export LC_ALL=C.UTF-8 # xdotool reads its text argument in the locale's encoding
export TZ=${TZ:-Asia/Tokyo}
# Nothing from the caller's desktop or test set-up may reach the programs.
unset QT_QPA_PLATFORM XDG_CONFIG_HOME WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS \
  QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI QT_IM_MODULE XMODIFIERS

start_time=$SECONDS
log() { printf '[%s %3ds] %s\n' "$TAG" $((SECONDS - start_time)) "$*"; }
fail() {
  printf '[%s %3ds] FAILED: %s\n' "$TAG" $((SECONDS - start_time)) "$*" >&2
  exit 1
}
outside() { # outside REASON: the test cannot run here; no fault of the board
  if [[ ${KORVANT_E2E_REQUIRED:-} == 1 ]]; then
    printf '%s: FAILED outside the board: %s\n' "$TAG" "$*" >&2
    exit 1
  fi
  printf '%s: SKIPPED, not a board failure: %s\n' "$TAG" "$*" >&2
  exit 77
}

missing=()
for tool in Xvfb twm xdotool import convert xprop xwininfo xdpyinfo iconv python3; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
((${#missing[@]} == 0)) || outside "${missing[*]} not installed (./korvant.sh setup installs them)"

mkdir -p "$ARTIFACTS"
rm -f "$ARTIFACTS"/*.png "$ARTIFACTS"/*.log "$ARTIFACTS"/*.json
WORK=$(mktemp -d /tmp/korvant-$TAG.XXXXXX)
declare -A PIDS=() # name -> pid, for the clean-up

# Built with the leak checker, the program must exit clean; what the system's
# own libraries keep until exit (the desktop bus, fonts) is theirs, not ours.
printf 'leak:libdbus-1.so\nleak:libfontconfig.so\n' >"$WORK/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$WORK/lsan.supp:print_suppressions=0"

cleanup() {
  local status=$?
  local name names=(watchdog)
  # The programs first, then what they stand on, the X server last.
  for name in "${!PIDS[@]}"; do [[ $name == @(watchdog|wm|xvfb) ]] || names+=("$name"); done
  names+=(wm xvfb)
  for name in "${names[@]}"; do
    local pid=${PIDS[$name]:-}
    if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi
  done
  for name in "${names[@]}"; do
    local pid=${PIDS[$name]:-}
    [[ -n $pid ]] || continue
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if ((status != 0)); then
    cp "$WORK"/*.log "$WORK"/*.png "$WORK"/*.json "$ARTIFACTS"/ 2>/dev/null || true
    ((status == 77)) || echo "$TAG: screenshots and logs are in $ARTIFACTS" >&2
  fi
  rm -rf "$WORK"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Every wait below has its own limit; this one bounds them all, so the clean-up
# runs before the test driver's own time-out would kill this script alone.
(
  sleep "$TIME_LIMIT" &
  nap=$!
  trap 'kill $nap 2>/dev/null; exit 0' TERM
  wait $nap
  echo "$TAG: FAILED: still running after $TIME_LIMIT s" >&2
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

start_desktop() {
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
  # Dialogs and message boxes get their title bar too, as on a desktop.
  cat >"$WORK/twmrc" <<'EOF'
NoGrabServer
DecorateTransients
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
}

# ------------------------------------------------------------------ the programs
start_copy() { # start_copy NAME HOME [VAR=VALUE...]: the board with its own HOME and environment
  env HOME="$2" "${@:3}" "$KORVANT" >"$WORK/$1.log" 2>&1 &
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

wm_alive() {
  kill -0 "${PIDS[wm]}" 2>/dev/null ||
    outside "the window manager twm exited during the test: $(grep -v '^$' "$WORK/twm.log" | tail -n 1)"
}
# A window is painted once it shows the page: member 1's name makes ink in
# its cell.
first_paint() { # first_paint WINDOW FILE
  shot "$1" "$2" 2>/dev/null || return 1
  local o
  o=$($SCREEN origin "$2" "$DPI" 2>/dev/null) || return 1
  # shellcheck disable=SC2086
  (($($SCREEN ink "$2" "$DPI" $o Member 1) > 20))
}

start_copies() {
  start_copy copy1 "$WORK/home1" "${COPY1_ENV[@]}"
  start_copy copy2 "$WORK/home2"
  WIN1=$(window_of copy1)
  WIN2=$(window_of copy2)
  until_ok 10 managed "$WIN1" || { wm_alive; fail "the window manager did not take copy 1's window"; }
  until_ok 10 managed "$WIN2" || { wm_alive; fail "the window manager did not take copy 2's window"; }
  log "copy 1 (pid ${PIDS[copy1]}) window $WIN1, copy 2 (pid ${PIDS[copy2]}) window $WIN2"
  until_ok 20 first_paint "$WIN1" "$WORK/start1.png" || fail "copy 1 does not show the page"
  until_ok 20 first_paint "$WIN2" "$WORK/start2.png" || fail "copy 2 does not show the page"
  O1=$($SCREEN origin "$WORK/start1.png" "$DPI") || fail "cannot find the board in copy 1's window"
  O2=$($SCREEN origin "$WORK/start2.png" "$DPI") || fail "cannot find the board in copy 2's window"
  log "board origin inside the window: copy 1 at $O1, copy 2 at $O2"
}
