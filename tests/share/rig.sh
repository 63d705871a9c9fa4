#!/usr/bin/env bash
# Two client machines on one host: a one-brick GlusterFS volume served on a
# loopback address and mounted twice through FUSE. Each mount is its own
# client process with its own inodes, page cache and lock table, so only what
# the client forwards to the server is shared between the two mounts.
#
#   rig.sh can                  exit 0 when this machine can run the rig, else
#                               print why not and exit 77
#   rig.sh up SCRATCH [CONFIG]  CONFIG: strict (a coherent server, the default)
#                               or caching (the volume's stock client caches).
#                               Mounts appear at SCRATCH/m1 and SCRATCH/m2.
#   rig.sh down SCRATCH         unmounts and ends every process of the rig
#   rig.sh stop SCRATCH         SIGSTOP the server (the brick): calls hang
#   rig.sh cont SCRATCH         SIGCONT it
#
# The gluster command always talks to glusterd through a fixed socket under
# /var/run/gluster, so one rig runs per host at a time: `up` waits for the
# host-wide lock /run/korvant-share-rig.lock and holds it until `down`.
set -euo pipefail

HOST=127.0.0.2 # the gluster CLI refuses 127.0.0.1 and localhost as a brick host
VOLUME=kv
HOSTLOCK=/run/korvant-share-rig.lock

die() { echo "rig: $*" >&2; exit 1; }

can() {
  local why=""
  if [[ $(id -u) -ne 0 ]]; then why="needs root (the brick keeps trusted extended attributes)"
  elif [[ ! -c /dev/fuse ]]; then why="no /dev/fuse"
  elif ! command -v glusterd >/dev/null || ! command -v glusterfs >/dev/null || ! command -v gluster >/dev/null; then
    why="GlusterFS is not installed (glusterfs-server, glusterfs-client)"
  elif ! grep -qw fuse /proc/filesystems; then why="the kernel has no FUSE"
  elif pgrep -x glusterd >/dev/null && ! system_glusterd_active && flock -n "$HOSTLOCK" true 2>/dev/null; then
    # A glusterd that is neither the system's service nor another rig's
    # (which would hold the host lock, and `up` waits for it).
    why="cannot run beside the glusterd already running on this host"
  fi
  if [[ -n $why ]]; then
    echo "SKIP: the two-client share rig $why"
    return 77
  fi
}

# until SECONDS CMD...: run CMD every 0.2 s until it succeeds.
until_ok() {
  local limit=$1; shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

cli() { gluster --mode=script "$@"; }

# The package starts the host's own glusterd where systemd runs; the rig
# needs the fixed sockets for itself, so it stops that service while it is up
# and starts it again at `down`.
system_glusterd_active() {
  command -v systemctl >/dev/null && systemctl is-active --quiet glusterd 2>/dev/null
}

up() {
  local scratch=$1 config=${2:-strict}
  [[ $config == strict || $config == caching ]] || die "unknown configuration $config"
  can || exit 77
  mkdir -p "$scratch"
  scratch=$(realpath "$scratch")
  # One rig per host: the lock is held by a sleeping process until `down`.
  exec 9>>"$HOSTLOCK"
  if ! flock -w 600 9; then
    echo "SKIP: another two-client rig kept this host for ten minutes"
    exit 77
  fi
  mkdir -p "$scratch"/{glusterd,brick,m1,m2,log,run}
  cat >"$scratch/glusterd.vol" <<VOL
volume management
    type mgmt/glusterd
    option working-directory $scratch/glusterd
    option transport-type socket
    option transport.socket.bind-address $HOST
    option transport.socket.listen-port 24007
    option transport.socket.read-fail-log off
    option ping-timeout 0
    option event-threads 1
end-volume
VOL
  echo "$config" >"$scratch/config"
  if system_glusterd_active; then
    systemctl stop glusterd || die "cannot stop the host's glusterd"
    touch "$scratch/restart-system-glusterd"
  fi
  # The host lock stays held by a sleeper whose pid `down` ends.
  (exec sleep infinity) 9>&9 </dev/null >/dev/null 2>&1 &
  echo $! >"$scratch/run/hostlock.pid"
  exec 9>&-

  glusterd -f "$scratch/glusterd.vol" -p "$scratch/run/glusterd.pid" -l "$scratch/log/glusterd.log" \
    || die "glusterd did not start (see $scratch/log/glusterd.log)"
  until_ok 60 cli volume list || die "glusterd does not answer"
  cli volume create $VOLUME "$HOST:$scratch/brick/b1" force >/dev/null || die "volume create failed"
  local mountopts=()
  if [[ $config == strict ]]; then
    local option
    for option in stat-prefetch quick-read open-behind write-behind io-cache read-ahead readdir-ahead nl-cache; do
      cli volume set $VOLUME "performance.$option" off >/dev/null || die "volume set $option failed"
    done
    # Otherwise a same-size rewrite through the other mount is never read:
    # the kernel keeps the cached page since the size did not change.
    mountopts=(--fopen-keep-cache=off)
  fi
  cli volume start $VOLUME >/dev/null || die "volume start failed"
  local m
  for m in 1 2; do
    glusterfs --process-name fuse --volfile-server=$HOST --volfile-id=$VOLUME "${mountopts[@]}" \
      -l "$scratch/log/m$m.log" -p "$scratch/run/m$m.pid" "$scratch/m$m" || die "mount $m failed"
  done
  for m in 1 2; do
    until_ok 60 mountpoint -q "$scratch/m$m" || die "mount $m did not appear"
  done
  until_ok 30 touch "$scratch/m1/.rig" || die "the volume does not take writes"
  until_ok 30 test -e "$scratch/m2/.rig" || die "mount 2 does not see mount 1's file"
  rm -f "$scratch/m1/.rig"
  echo "rig: $config volume up; mounts $scratch/m1 and $scratch/m2"
}

brick_pid() {
  # glusterd names the brick's pid file after the host and the brick path.
  local brick=${1#/}/brick/b1
  local file=/var/run/gluster/vols/$VOLUME/$HOST-${brick//\//-}.pid
  [[ -s $file ]] && kill -0 "$(cat "$file")" 2>/dev/null && cat "$file"
}

kill_pidfile() {
  local file=$1 pid
  [[ -s $file ]] || return 0
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}

down() {
  local scratch
  scratch=$(realpath "$1")
  [[ -d $scratch/run ]] || return 0
  local pid
  pid=$(brick_pid "$scratch" 2>/dev/null) && kill -CONT "$pid" 2>/dev/null || true
  local m
  for m in 1 2; do
    if mountpoint -q "$scratch/m$m"; then
      umount "$scratch/m$m" 2>/dev/null || umount -l "$scratch/m$m" || true
    fi
    kill_pidfile "$scratch/run/m$m.pid"
  done
  if [[ -s $scratch/run/glusterd.pid ]] && kill -0 "$(cat "$scratch/run/glusterd.pid")" 2>/dev/null; then
    timeout 60 gluster --mode=script volume stop $VOLUME force >/dev/null 2>&1 || true
    timeout 60 gluster --mode=script volume delete $VOLUME >/dev/null 2>&1 || true
  fi
  pid=$(brick_pid "$scratch" 2>/dev/null) && kill -9 "$pid" 2>/dev/null || true
  kill_pidfile "$scratch/run/glusterd.pid"
  if [[ -e $scratch/restart-system-glusterd ]]; then
    systemctl start glusterd || echo "rig: could not start the host's glusterd again" >&2
    rm -f "$scratch/restart-system-glusterd"
  fi
  kill_pidfile "$scratch/run/hostlock.pid"
  rm -rf "$scratch/run"
}

signal_brick() {
  local pid
  pid=$(brick_pid "$1") || die "no brick process"
  kill "$2" "$pid"
}

case "${1:-}" in
  can) can ;;
  up) (($# >= 2)) || die "usage: rig.sh up SCRATCH [strict|caching]"; up "$2" "${3:-strict}" ;;
  down) (($# == 2)) || die "usage: rig.sh down SCRATCH"; down "$2" ;;
  stop) signal_brick "$2" -STOP ;;
  cont) signal_brick "$2" -CONT ;;
  *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 64 ;;
esac
