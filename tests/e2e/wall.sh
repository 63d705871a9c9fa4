#!/usr/bin/env bash
# The wall display as a lobby screen runs it: `korvant --wall` on a virtual
# X screen of each size given, over a data directory that korvant-board
# changes meanwhile. The screen must show the change (a member's name cell
# turning red) within the refresh interval, and must say so when the share
# is gone.
#
#   wall.sh KORVANT KORVANT_BOARD ARTIFACT_DIR [WIDTHxHEIGHT...]
#
# ARTIFACT_DIR receives a screenshot per size (wall-WIDTHxHEIGHT.png).
set -euo pipefail

if (($# < 3)); then
  echo "usage: $0 KORVANT KORVANT_BOARD ARTIFACT_DIR [WIDTHxHEIGHT...]" >&2
  exit 64
fi
KORVANT=$(realpath "$1")
BOARD=$(realpath "$2")
ARTIFACTS=$3
shift 3
SIZES=("$@")
((${#SIZES[@]})) || SIZES=(1366x768 3840x2160)
INTERVAL=3

export LC_ALL=C.UTF-8 TZ=${TZ:-Asia/Tokyo}
unset QT_QPA_PLATFORM XDG_CONFIG_HOME XDG_CACHE_HOME WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS \
  QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI

start_time=$SECONDS
log() { printf '[wall %3ds] %s\n' $((SECONDS - start_time)) "$*"; }
fail() {
  printf '[wall %3ds] FAILED: %s\n' $((SECONDS - start_time)) "$*" >&2
  exit 1
}

mkdir -p "$ARTIFACTS"
WORK=$(mktemp -d /tmp/korvant-wall.XXXXXX)
printf 'leak:libdbus-1.so\nleak:libfontconfig.so\n' >"$WORK/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$WORK/lsan.supp:print_suppressions=0"
WALL_PID="" XVFB_PID=""
stop() { # stop PID: politely, then for sure
  [[ -n $1 ]] || return 0
  kill "$1" 2>/dev/null || true
  for _ in $(seq 20); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  local status=$?
  stop "$WALL_PID"
  stop "$XVFB_PID"
  ((status == 0)) || cp "$WORK"/*.log "$WORK"/*.png "$ARTIFACTS"/ 2>/dev/null || true
  rm -rf "$WORK"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

until_ok() { # until_ok SECONDS CMD...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.25
  done
}

# Three groups; group 1's first member is in at the start.
page() { # page FILE NAME...
  local file=$1 i
  shift
  {
    for i in $(seq 0 9); do
      local name=${1:-}
      (($#)) && shift
      printf '"%s","%s","%s","%s","",""\n' "$name" "$([[ -n $name ]] && echo 1)" \
        "$([[ -n $name ]] && echo "本社 $((i + 2))階")" "$([[ -n $name ]] && echo "1$i:00")"
    done
    for i in $(seq 1 30); do echo '""'; done | sed '21,30s/.*/0/'
    for i in $(seq 1 121); do echo '""'; done
  } | sed 's/$/\r/' | iconv -f UTF-8 -t CP932 >"$file"
}
DATA=$WORK/data
mkdir -p "$DATA" "$WORK/home/.config/korvant"
page "$DATA/GROUP01.DAT" "山田 太郎" "鈴木 花子" "佐藤 一郎" "高橋 美咲" "田中 健"
page "$DATA/GROUP02.DAT" "伊藤 直樹" "渡辺 由美" "中村 翔"
page "$DATA/GROUP03.DAT" "小林 恵" "加藤 誠" "吉田 優" "山本 彩"
printf '"GROUP01.DAT","営業部 第一課"\n"GROUP02.DAT","営業部 第二課"\n"GROUP03.DAT","開発部"\n' |
  sed 's/$/\r/' | iconv -f UTF-8 -t CP932 >"$DATA/GROUPS.DAT"
printf '[Refresh]\nInterval=%s\n[Option]\nDataDir=%s\nGroups=3\n' "$INTERVAL" "$DATA" | sed 's/$/\r/' \
  >"$WORK/home/.config/korvant/KORVANT.INI"

red_pixels() { # red_pixels SHOT: pixels of exactly the board's red
  convert "$1" -fill black +opaque 'rgb(255,0,0)' -fill white -opaque 'rgb(255,0,0)' -colorspace gray \
    -format '%[fx:round(mean*w*h)]' info:
}
amber_pixels() { # amber_pixels SHOT: the warning strip's colour
  convert "$1" -fill black +opaque 'rgb(255,190,0)' -fill white -opaque 'rgb(255,190,0)' -colorspace gray \
    -format '%[fx:round(mean*w*h)]' info:
}

for size in "${SIZES[@]}"; do
  [[ $size =~ ^([0-9]+)x([0-9]+)$ ]] || fail "not a size: $size"
  page "$DATA/GROUP01.DAT" "山田 太郎" "鈴木 花子" "佐藤 一郎" "高橋 美咲" "田中 健"
  rm -f "$WORK/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -dpi 96 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  until_ok 15 test -s "$WORK/display" || fail "Xvfb did not start (see xvfb.log)"
  export DISPLAY=":$(head -n 1 "$WORK/display")"

  HOME=$WORK/home "$KORVANT" --wall >"$WORK/wall.log" 2>&1 &
  WALL_PID=$!
  shot="$WORK/wall-$size.png"
  painted() { # the names are drawn: white cells on the dark screen
    timeout 20 import -window root "$shot" 2>/dev/null || return 1
    local white
    white=$(convert "$shot" -fill black +opaque white -fill white -opaque white -colorspace gray \
      -format '%[fx:round(mean*w*h)]' info:)
    ((white > 1000))
  }
  until_ok 20 painted || fail "$size: the wall shows nothing (see wall.log)"
  read -r W H <<<"$(identify -format '%w %h' "$shot")"
  ((W == BASH_REMATCH[1] && H == BASH_REMATCH[2])) || fail "$size: the screen shot is ${W}x${H}"
  before=$(red_pixels "$shot")
  ((before == 0)) || fail "$size: someone is shown out before anyone went out ($before red pixels)"
  log "$size: the wall is up (pid $WALL_PID)"

  "$BOARD" --data-dir "$DATA" set 1 2 --out --where "大阪支店" --return "17:00" --retry 5 >/dev/null ||
    fail "korvant-board could not mark member 2 out"
  set_at=$SECONDS
  turned_red() {
    timeout 20 import -window root "$shot" 2>/dev/null || return 1
    (($(red_pixels "$shot") > W * H / 2000))
  }
  until_ok $((INTERVAL + 4)) turned_red || fail "$size: member 2 did not turn red within $((INTERVAL + 4)) s"
  log "$size: member 2 shown out $((SECONDS - set_at)) s after korvant-board set"
  cp "$shot" "$ARTIFACTS/wall-$size.png"

  # The share goes away: what is shown stays, under a warning.
  mv "$DATA" "$DATA.away"
  warned() {
    timeout 20 import -window root "$WORK/away.png" 2>/dev/null || return 1
    (($(amber_pixels "$WORK/away.png") > W * H / 100)) && (($(red_pixels "$WORK/away.png") > W * H / 2000))
  }
  until_ok $((INTERVAL + 4)) warned || fail "$size: no warning, or the board vanished, while the share was away"
  mv "$DATA.away" "$DATA"
  log "$size: the share's outage is shown over the last known board"
  [[ $size == "${SIZES[0]}" ]] && cp "$WORK/away.png" "$ARTIFACTS/wall-$size-outage.png"

  # Nothing was written into the data directory.
  [[ -z $(find "$DATA" -newer "$DATA/GROUP01.DAT" -type f) ]] || fail "the wall wrote into the data directory"
  stop "$WALL_PID"
  WALL_PID=""
  stop "$XVFB_PID"
  XVFB_PID=""
done
log "all checks passed"
