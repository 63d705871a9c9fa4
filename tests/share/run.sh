#!/usr/bin/env bash
# The board on the two-client rig, in one configuration of the share:
#   run.sh strict|caching KORVANT_BOARD SHARE_TESTS LOCK_HOLDER
# strict:  check --peer passes on both desks; writers on both mounts lose
#          nothing; a killed lock holder on one mount lets the other edit;
#          the board windows' tests (SHARE_TESTS) pass across the mounts,
#          one of them with the server stopped (SIGSTOP) for a while.
# caching: check --peer fails on both desks (the share is not safe as it is);
#          the writers' losses are reported.
# Exit 77 (skipped) when this machine cannot run the rig.
set -euo pipefail

CONFIG=$1
BOARD=$(realpath "$2")
SHARE_TESTS=$(realpath "$3")
HOLDER=$(realpath "$4")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
RIG="$HERE/rig.sh"
WRITER_SECONDS=${KORVANT_SHARE_WRITER_SECONDS:-30}

"$RIG" can || exit 77

start_time=$SECONDS
log() { printf '[share %s %3ds] %s\n' "$CONFIG" $((SECONDS - start_time)) "$*"; }
failures=0
fail() {
  printf '[share %s %3ds] FAILED: %s\n' "$CONFIG" $((SECONDS - start_time)) "$*" >&2
  failures=$((failures + 1))
}

SCRATCH=$(mktemp -d /tmp/korvant-share.XXXXXX)
holder_pid=""
cleanup() {
  [[ -n $holder_pid ]] && kill -9 "$holder_pid" 2>/dev/null || true
  "$RIG" down "$SCRATCH" || true
  if ((failures)) || [[ ${KORVANT_SHARE_KEEP:-} ]]; then
    echo "share: logs kept in $SCRATCH/log" >&2
    rm -rf "$SCRATCH/brick" "$SCRATCH/glusterd"
  else
    rm -rf "$SCRATCH"
  fi
}
trap cleanup EXIT

"$RIG" up "$SCRATCH" "$CONFIG"
D1=$SCRATCH/m1/board
D2=$SCRATCH/m2/board
mkdir -p "$D1"
for _ in $(seq 50); do [[ -d $D2 ]] && break; sleep 0.1; done

# check --peer on both desks at once.
"$BOARD" --data-dir "$D1/" check --peer --wait 60 >"$SCRATCH/peer1.log" 2>&1 &
peer1=$!
sleep 0.3
peer2_status=0
"$BOARD" --data-dir "$D2/" check --peer --wait 60 >"$SCRATCH/peer2.log" 2>&1 || peer2_status=$?
peer1_status=0
wait $peer1 || peer1_status=$?
log "check --peer: desk 1 exit $peer1_status, desk 2 exit $peer2_status"
grep -h -E '^(FAIL|the share)' "$SCRATCH/peer1.log" "$SCRATCH/peer2.log" | sort | uniq -c | sed 's/^/    /'
if [[ $CONFIG == strict ]]; then
  ((peer1_status == 0 && peer2_status == 0)) || { cat "$SCRATCH/peer1.log" "$SCRATCH/peer2.log"; fail "check --peer did not pass a coherent share"; }
else
  ((peer1_status != 0 && peer2_status != 0)) || { cat "$SCRATCH/peer1.log" "$SCRATCH/peer2.log"; fail "check --peer passed a share whose clients cache"; }
fi
leftover=$(find "$D1" -name '.korvant-peer*' | wc -l)
((leftover == 0)) || fail "check --peer left $leftover files in the data directory"

# Writers on both mounts, five each, every one owning a row.
# On the caching share the rows are read back from the server's own copy
# (the brick), so the count is of saves really lost, not of cached views.
truth=()
[[ $CONFIG == caching ]] && truth=(--truth "$SCRATCH/brick/b1/board")
writers_status=0
python3 "$HERE/writers.py" "$BOARD" "$WRITER_SECONDS" "$D1" "$D2" "${truth[@]}" || writers_status=$?
if [[ $CONFIG == strict ]]; then
  ((writers_status == 0)) || fail "writers across the two mounts lost updates"
else
  log "writers on the caching share: exit $writers_status (reported, not judged: check --peer fails this share)"
fi

if [[ $CONFIG == strict ]]; then
  # A lock holder on mount 1 killed hard: mount 2 is refused while it lives
  # and can edit at once after.
  mkfifo "$SCRATCH/holder.in"
  "$HOLDER" "$D1/GROUP01.DAT" <"$SCRATCH/holder.in" >"$SCRATCH/holder.out" 2>&1 &
  holder_pid=$!
  exec 7>"$SCRATCH/holder.in"
  for _ in $(seq 100); do grep -q . "$SCRATCH/holder.out" && break; sleep 0.1; done
  if [[ $(head -n 1 "$SCRATCH/holder.out") != locked ]]; then
    fail "the lock holder on mount 1 did not lock: $(cat "$SCRATCH/holder.out")"
  else
    status=0
    "$BOARD" --data-dir "$D2/" set 1 1 --where "while held" >/dev/null 2>&1 || status=$?
    ((status == 75)) || fail "a set on mount 2 while mount 1 holds the lock exited $status, not 75"
    kill -9 "$holder_pid"
    wait "$holder_pid" 2>/dev/null || true
    holder_pid=""
    killed=$(date +%s%N)
    status=0
    "$BOARD" --data-dir "$D2/" set 1 1 --where "after the kill" --retry 10 -v 2>"$SCRATCH/after-kill.log" || status=$?
    edited=$(date +%s%N)
    if ((status == 0)); then
      log "after kill -9 of the holder on mount 1, mount 2 saved in $(((edited - killed) / 1000000)) ms ($(tail -n 1 "$SCRATCH/after-kill.log"))"
    else
      fail "after kill -9 of the holder, a set on mount 2 exited $status: $(cat "$SCRATCH/after-kill.log")"
    fi
  fi
  exec 7>&-

  # Board windows on the two mounts.
  rm -f "$D1"/GROUP01.*
  KORVANT_SHARE_DIR1=$D1 KORVANT_SHARE_DIR2=$D2 KORVANT_BOARD=$BOARD KORVANT_SHARE_RIG=$RIG \
    KORVANT_SHARE_SCRATCH=$SCRATCH "$SHARE_TESTS" || fail "the board windows' tests across the mounts"
fi

log "done, $failures failures"
((failures == 0))
