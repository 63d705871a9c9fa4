#!/usr/bin/env bash
# check_programs.sh KORVANT KORVANT_BOARD SOURCE_DIR
# What both programs answer on their command lines, the board's one-line
# error without a display, the completion against korvant-board's own help,
# and a second start of the board by the same member.
set -uo pipefail

korvant="$1" board="$2" source="$3"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
scratch="$(mktemp -d "${TMPDIR:-/tmp}/korvant-programs.XXXXXX")" || exit 1
declare -a started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="" XDG_RUNTIME_DIR=""
mkdir -p "$HOME"

# run EXPECTED_STATUS STREAM PATTERN -- COMMAND...: the status, and the output
# on STREAM (out or err) matching the extended regular expression.
run() {
  local want="$1" stream="$2" pattern="$3"
  shift 4
  "$@" >"$scratch/out" 2>"$scratch/err"
  local status=$?
  local text
  text="$(cat "$scratch/$stream")"
  if [[ $status != "$want" ]]; then
    fail "$* exited $status, not $want ($(head -c 300 "$scratch/err"))"
  elif ! grep -qE -- "$pattern" <<<"$text"; then
    fail "$*: $stream does not match /$pattern/: $(head -c 300 "$scratch/$stream")"
  fi
  # Error messages are one line.
  if [[ $want != 0 && $(wc -l <"$scratch/err") -gt 1 ]]; then
    fail "$*: more than one line on stderr: $(cat "$scratch/err")"
  fi
}

version_re='^[0-9]+\.[0-9]+\.[0-9]+(\+git[0-9]+\.g[0-9a-f]+)?$'

# ---- korvant
run 0 out '^Usage: korvant ' -- "$korvant" --help
run 0 out '^korvant [0-9]' -- "$korvant" --version
[[ "$(cut -d' ' -f2 "$scratch/out")" =~ $version_re ]] || fail "korvant --version: $(cat "$scratch/out")"
run 64 err '^korvant: unknown option --colour ' -- "$korvant" --colour
run 69 err '^korvant: cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set' -- \
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$korvant"
run 69 err '^korvant: cannot open the display ":4711": ' -- \
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4711 "$korvant"
run 69 err '^korvant: cannot open the display: DISPLAY is not set' -- \
  env -u DISPLAY QT_QPA_PLATFORM=xcb "$korvant"

# ---- korvant-board
if [[ -n "$board" ]]; then
  run 0 out '^korvant-board [0-9]' -- "$board" --version
  run 64 err 'unknown command "shwo"; did you mean "show"\?' -- "$board" shwo
  run 64 err 'unknown command "rollcall"; did you mean "roll-call"\?' -- "$board" rollcall
  run 64 err 'unknown command "restroe"; did you mean "restore"\?' -- "$board" --data-dir /tmp restroe 1
  run 64 err 'unknown command "frobnicate"; the commands are show, dump, set, groups, roll-call, restore or check' -- \
    "$board" frobnicate
  run 64 err 'a command is needed: show, ' -- "$board"
  run 64 err 'unknown option --versoin before the command; did you mean --version\?' -- "$board" --versoin
  run 0 out '--color WHEN' -- "$board" show --help
  for c in show roll-call; do
    "$board" "$c" --help | grep -E 'ENUM|->' && fail "$c --help shows a converter's table"
  done

  # Every option each command's help names is offered by the completion,
  # and every command.
  completion="$source/packaging/korvant-board.bash"
  complete_words() { # complete_words WORD...: what Tab offers after them
    bash -c 'source "$1"; shift; COMP_WORDS=("$@" ""); COMP_CWORD=$#; _korvant_board; printf "%s\n" "${COMPREPLY[@]}"' \
      _ "$completion" korvant-board "$@"
  }
  commands="$("$board" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF {print $1}')"
  offered="$(complete_words)"
  for c in $commands; do
    grep -qx -- "$c" <<<"$offered" || fail "completion does not offer the command $c"
    options="$("$board" "$c" --help | grep -oE '^ +(-[a-z],)?--[a-z-]+' | sed 's/.*--/--/')"
    offered_options="$(complete_words "$c" -)"
    for o in $options; do
      grep -qx -- "$o" <<<"$offered_options" || fail "completion of $c does not offer $o"
    done
  done
  [[ "$(complete_words show --color)" == $'auto\nalways\nnever' ]] || fail "completion of --color"
  [[ "$(complete_words roll-call --format)" == $'text\ncsv\nhtml\npdf' ]] || fail "completion of --format"
fi

# ---- one board per member
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$korvant" >"$scratch/first.log" 2>&1 &
first=$!
started+=("$first")
for _ in $(seq 100); do
  compgen -G "$XDG_RUNTIME_DIR/korvant-*.socket" >/dev/null && break
  sleep 0.1
done
compgen -G "$XDG_RUNTIME_DIR/korvant-*.socket" >/dev/null || fail "the first board made no socket ($(cat "$scratch/first.log"))"
run 0 err 'already running' -- timeout 20 "$korvant"
kill -0 "$first" 2>/dev/null || fail "the first board ended when the second started"
# Another member (other settings) gets a board of their own.
HOME="$scratch/other" timeout 3 "$korvant" >/dev/null 2>&1
[[ $? == 124 ]] || fail "a member with other settings was not given a board of their own"
# A socket left behind by a board that was killed is no obstacle.
kill -9 "$first" 2>/dev/null
wait "$first" 2>/dev/null
compgen -G "$XDG_RUNTIME_DIR/korvant-*.socket" >/dev/null || fail "the killed board left no socket to test with"
timeout 3 "$korvant" >/dev/null 2>&1
[[ $? == 124 ]] || fail "a start after the first board was killed did not open a board"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "command lines, no-display error, completion and single board all as expected"
