#!/usr/bin/env bash
# check --peer between two processes on one local directory (a coherent file
# system, so it must pass), alone (it must give up in time and clear up),
# and over a meeting file left behind by a run that died.
#   peer_local.sh KORVANT_BOARD
set -euo pipefail
BOARD=$(realpath "$1")
DIR=$(mktemp -d /tmp/korvant-peer.XXXXXX)
trap 'rm -rf "$DIR"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

pair() { # pair NAME: both desks at once; both must pass and leave nothing
  local s1=0 s2=0
  "$BOARD" --data-dir "$DIR/" check --peer --wait 30 >"$DIR.$1.1" 2>&1 &
  local first=$!
  sleep 0.2
  "$BOARD" --data-dir "$DIR/" check --peer --wait 30 >"$DIR.$1.2" 2>&1 || s2=$?
  wait $first || s1=$?
  if ((s1 != 0 || s2 != 0)); then
    cat "$DIR.$1.1" "$DIR.$1.2" >&2
    fail "$1: the desks exited $s1 and $s2 on a local directory"
  fi
  grep -q "^pass     the edit lock held on the other desk is refused here" "$DIR.$1.1" ||
    fail "$1: desk 1 did not judge the lock"
  [[ -z $(ls -A "$DIR") ]] || fail "$1: left behind: $(ls -A "$DIR")"
  rm -f "$DIR.$1.1" "$DIR.$1.2"
}

pair fresh

# Alone: no other desk comes; it says so, fails, and clears up.
status=0
out=$("$BOARD" --data-dir "$DIR/" check --peer --wait 1 2>&1) || status=$?
((status == 1)) || fail "alone: exit $status, not 1"
grep -q "no other desk joined" <<<"$out" || fail "alone: did not say why: $out"
[[ -z $(ls -A "$DIR") ]] || fail "alone: left behind: $(ls -A "$DIR")"

# A meeting file whose desk is gone is replaced, not joined for ever.
printf '0123456789abcdef\n' >"$DIR/.korvant-peer"
pair stale
printf 'not an id\n' >"$DIR/.korvant-peer"
pair garbage

((failures == 0))
