#!/usr/bin/env bash
# One entry point for the board: set-up, build, run and test.
#   ./korvant.sh run        build and start the board
#   ./korvant.sh test       build and run every test
#   ./korvant.sh asan-test  the same tests built with AddressSanitizer and UBSan
#   ./korvant.sh setup      only install the Debian packages that are missing
#   ./korvant.sh build      only configure and build (build/)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  fonts-ipafont-mincho fonts-liberation
  xvfb xauth xdotool x11-apps x11-utils twm imagemagick python3
  clang libclang-rt-14-dev
  desktop-file-utils librsvg2-bin
)

setup() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "korvant: installing ${missing[*]}"
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

build() { # build <dir> [cmake args...]
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$ROOT/$dir" -j "$JOBS"
}

run_tests() { # run_tests <dir>
  export QT_QPA_PLATFORM=offscreen
  ctest --test-dir "$ROOT/$1" --output-on-failure -j "$JOBS"
}

cmd="${1:-}"
case "$cmd" in
  setup) setup ;;
  build) setup; build build ;;
  run)
    setup; build build
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
      echo "korvant: no display here. Start the board under a virtual X server:" >&2
      echo "    xvfb-run -a -s '-screen 0 1280x1024x24' ./korvant.sh run" >&2
      exit 2
    fi
    exec "$ROOT/build/korvant"
    ;;
  test) setup; build build; run_tests build ;;
  asan-test)
    setup; build build-asan -DKORVANT_SANITIZE=ON -DKORVANT_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
    ;;
  *)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    exit 1
    ;;
esac
