#!/usr/bin/env bash
# Tries the quick start on a machine that has nothing of the project's: a
# minimal Debian 12 root holding only git, ca-certificates and sudo. A new
# user there (dev, with sudo) clones the project and runs `./korvant.sh run`
# (no display: the hint and exit 2, with no test package installed) and
# `./korvant.sh test`; then root runs `bash .ci/run` in a clone of its own
# with shared/ beside it, as CI does. Prints a summary; exits 0 when all
# three ended as they should.
#
#   sudo tools/fresh-check.sh [options]
#     --repo DIR     the repository to clone (default: the one holding this script)
#     --ref REF      the branch or commit to check (default: main)
#     --shared DIR   laid read-only beside the CI clone as ../shared
#                    (default: REPO/../shared, when there)
#     --cache FILE   the bootstrapped base root as a tarball: unpacked when
#                    FILE exists, written after the bootstrap when it does not
#     --dir DIR      where to make the root (default: a new directory in /var/tmp)
#     --logs DIR     where the logs go (default: a new directory in /var/tmp)
#     --keep         leave the root in place afterwards
#     --mirror URL   Debian's archive (default http://deb.debian.org/debian)
#     --summary LOGS print the summary of an earlier run again
#
# It needs root, mmdebstrap and socat (installed with apt-get when missing),
# some 3 GB of disk and about ten minutes on 15 cores (more on fewer). The
# steps run in their own mount, network, process and IPC namespaces: their X
# servers, ports and daemons cannot meet the host's, everything they started
# ends with them, and the only network they reach is the archive (over a
# forwarded socket), as on CI.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# inside ROOT LOGS SOCKET ARCHIVE_HOST: the second half, in the new namespaces:
# mount, forward the archive, run the steps.
inside() {
  local root=$1 logs=$2 socket=$3 archive=$4
  ip link set lo up
  socat TCP-LISTEN:80,bind=127.0.0.1,reuseaddr,fork UNIX-CONNECT:"$socket" 2>"$logs/forward-inside.log" &
  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
  mount --bind /sys "$root/sys"
  printf '127.0.0.1 localhost %s\n127.0.0.1 %s\n::1 localhost\n' "$(hostname)" "$archive" >"$root/etc/hosts"
  : >"$root/etc/resolv.conf"

  as_dev() { # as_dev COMMAND: in the clone, as a user of a fresh machine
    chroot --userspec="$(stat -c %u:%g "$root/home/dev")" "$root" /usr/bin/env -i \
      HOME=/home/dev USER=dev LOGNAME=dev SHELL=/bin/bash LANG=C.UTF-8 TERM=dumb \
      PATH=/usr/local/bin:/usr/bin:/bin bash -c "cd ~/korvant && $1" </dev/null
  }
  step() { # step NAME COMMAND...: time it, keep its log and exit status
    local name=$1 start=$SECONDS status=0
    shift
    "$@" >"$logs/$name.log" 2>&1 || status=$?
    echo "$status $((SECONDS - start))" >"$logs/$name.status"
  }
  step run as_dev './korvant.sh run'
  chroot "$root" dpkg-query -W -f='${Package} ${Status}\n' \
    clang-14 libclang-rt-14-dev xdotool imagemagick twm xvfb libgtest-dev libbenchmark-dev 2>/dev/null |
    awk '/install ok installed/ { print $1 }' >"$logs/run.test-packages" || true
  step test as_dev './korvant.sh test'
  step ci chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash LANG=C.UTF-8 \
    TERM=dumb CI=true PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c 'cd /ci/repo && bash .ci/run' </dev/null
}

# summary LOGS: what the three steps did, from their logs; the exit status says
# whether all ended as they should.
summary() {
  local logs=$1 verdict=0 status secs ok test_packages
  result() { cat "$logs/$1.status" 2>/dev/null || echo "none 0"; } # "STATUS SECONDS"
  mins() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
  verdict_of() { ((status == 0)) && echo ok || echo FAILED; }
  ctest_lines() { # ctest_lines LOG: the summaries, what did not run and why
    grep -E "tests passed|tests failed|^fuzz: (all|FAILED)" "$1" || true
    awk '/^The following tests FAILED:/ { list = 1; print; next }
         list && /^\t/ { print; next }
         { list = 0 }' "$1"
    grep -E "^skipped: |SKIPPED, not a board failure" "$1" || true
  }
  echo
  echo "fresh-check summary: $(sed -n 's/^checked //p' "$logs/about")"
  echo "  $(sed -n 's/^root //p' "$logs/about")"
  read -r status secs <<<"$(result run)"
  ok=no
  if [[ $status == 2 ]] && grep -q "no display here" "$logs/run.log"; then ok=yes; fi
  test_packages="$(tr '\n' ' ' <"$logs/run.test-packages" 2>/dev/null || true)"
  [[ -z $test_packages ]] || ok=no
  [[ $ok == yes ]] || verdict=1
  echo "1. ./korvant.sh run (user dev): exit $status in $(mins "$secs");" \
    "no-display hint $(grep -q 'no display here' "$logs/run.log" && echo shown || echo missing);" \
    "test packages installed: ${test_packages:-none} -> $([[ $ok == yes ]] && echo ok || echo FAILED)"
  read -r status secs <<<"$(result test)"
  ((status == 0)) || verdict=1
  echo "2. ./korvant.sh test (user dev): exit $status in $(mins "$secs") -> $(verdict_of)"
  ctest_lines "$logs/test.log" | sed 's/^/     /'
  read -r status secs <<<"$(result ci)"
  ((status == 0)) || verdict=1
  echo "3. bash .ci/run (root, CI=true): exit $status in $(mins "$secs") -> $(verdict_of)"
  ctest_lines "$logs/ci.log" | sed 's/^/     /'
  echo "fresh-check: $( ((verdict == 0)) && echo PASSED || echo FAILED)" \
    "in $(mins "$(sed -n 's/^total //p' "$logs/about")"); logs in $logs"
  return "$verdict"
}

die() {
  echo "fresh-check: $*" >&2
  exit 1
}

main() {
  repo="$(git -C "$here" rev-parse --show-toplevel 2>/dev/null || true)"
  ref=main shared="" cache="" dir="" logs="" keep=0
  mirror=http://deb.debian.org/debian
  while (($#)); do
    case $1 in
      --repo) repo=$2; shift ;;
      --ref) ref=$2; shift ;;
      --shared) shared=$2; shift ;;
      --cache) cache=$2; shift ;;
      --dir) dir=$2; shift ;;
      --logs) logs=$2; shift ;;
      --keep) keep=1 ;;
      --mirror) mirror=$2; shift ;;
      --summary) summary "$2"; exit ;;
      *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 64 ;;
    esac
    shift
  done

  (($(id -u) == 0)) || die "needs root (chroot, mounts and namespaces): sudo $0"
  [[ -n $repo ]] || die "no repository: give --repo"
  commit="$(git -C "$repo" rev-parse --verify "$ref^{commit}")" || die "$ref is no commit in $repo"
  if [[ -z $shared && -d "$repo/../shared" ]]; then shared="$(cd "$repo/../shared" && pwd)"; fi
  archive_host="$(sed -E 's|^[a-z]+://([^/:]+).*|\1|' <<<"$mirror")"
  [[ $mirror == http://* ]] || die "the mirror must be a plain http:// URL (it is forwarded as such)"

  missing=()
  command -v mmdebstrap >/dev/null || missing+=(mmdebstrap)
  command -v socat >/dev/null || missing+=(socat)
  if ((${#missing[@]})); then
    echo "fresh-check: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi

  made_dir=0
  if [[ -z $dir ]]; then
    dir="$(mktemp -d /var/tmp/korvant-fresh.XXXXXX)"
    made_dir=1
  fi
  root="$dir/root"
  [[ ! -e $root ]] || die "$root exists already"
  [[ -n $logs ]] || logs="$(mktemp -d /var/tmp/korvant-fresh-logs.XXXXXX)"
  mkdir -p "$logs"
  socket="$dir/archive.sock"
  forward_pid=""

  # Nothing is mounted under the root in this namespace; the steps' mounts were
  # in theirs and went with them. Checked all the same before anything is removed.
  cleanup() {
    local status=$?
    [[ -z $forward_pid ]] || kill "$forward_pid" 2>/dev/null || true
    rm -f "$socket"
    if ((keep)); then
      echo "fresh-check: the root is kept in $root"
    elif grep -qF " $root" /proc/self/mounts; then
      echo "fresh-check: something is still mounted under $root: not removed" >&2
    else
      rm -rf "$root"
      ((made_dir)) && rmdir "$dir" 2>/dev/null || true
    fi
    exit "$status"
  }
  trap cleanup EXIT
  trap 'exit 130' INT TERM

  started=$SECONDS
  echo "checked $(git -C "$repo" log -1 --format='%h (%s)' "$commit") on $(date -u '+%Y-%m-%d %H:%M UTC')" >"$logs/about"
  echo "fresh-check: $(sed -n 's/^checked //p' "$logs/about")"
  echo "fresh-check: logs in $logs"

  # ------------------------------------------------------------------ the root
  base_how=""
  if [[ -n $cache && -f $cache ]]; then
    mkdir -p "$root"
    tar --numeric-owner -xpf "$cache" -C "$root"
    base_how="unpacked from $cache"
  else
    t=$SECONDS
    security="${mirror%/debian}/debian-security"
    mmdebstrap --variant=minbase --include=git,ca-certificates,sudo bookworm "$root" \
      "deb $mirror bookworm main" "deb $mirror bookworm-updates main" "deb $security bookworm-security main" \
      >"$logs/bootstrap.log" 2>&1 || { tail -n 20 "$logs/bootstrap.log" >&2; die "mmdebstrap failed"; }
    base_how="bootstrapped from $mirror in $((SECONDS - t)) s"
    if [[ -n $cache ]]; then
      tar --numeric-owner -cf "$cache.part" -C "$root" . && mv "$cache.part" "$cache"
      base_how+=", kept in $cache"
    fi
  fi
  echo "root Debian $(cat "$root/etc/debian_version") (minbase, git, ca-certificates, sudo) $base_how" >>"$logs/about"
  echo "fresh-check: $(sed -n 's/^root //p' "$logs/about")"

  # A member of a fresh machine: an account that may use sudo.
  chroot "$root" useradd --create-home --shell /bin/bash dev
  echo 'dev ALL=(ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/dev"
  chmod 0440 "$root/etc/sudoers.d/dev"
  git clone --quiet --no-hardlinks "$repo" "$root/home/dev/korvant"
  git -C "$root/home/dev/korvant" checkout --quiet --detach "$commit"
  chroot "$root" chown -R dev:dev /home/dev/korvant
  # CI's clone, with shared/ beside it and no write bits on it.
  mkdir -p "$root/ci"
  git clone --quiet --no-hardlinks "$repo" "$root/ci/repo"
  git -C "$root/ci/repo" checkout --quiet --detach "$commit"
  if [[ -n $shared ]]; then
    cp -a "$shared" "$root/ci/shared"
    chmod -R a-w "$root/ci/shared"
  fi

  # ------------------------------------------------------------------ the steps
  socat UNIX-LISTEN:"$socket",fork TCP:"$archive_host":80 2>"$logs/forward.log" &
  forward_pid=$!
  unshare --mount --net --pid --ipc --fork --propagation private \
    bash "$here/fresh-check.sh" --inside "$root" "$logs" "$socket" "$archive_host" ||
    echo "fresh-check: the steps ended early (status $?)" >&2

  echo "total $((SECONDS - started))" >>"$logs/about"
  summary "$logs"
}

# One line, read whole before it runs: an edit of this file during a run
# cannot reach the running copy.
if [[ ${1:-} == --inside ]]; then inside "${@:2}"; else main "$@"; fi; exit
