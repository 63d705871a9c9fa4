#!/usr/bin/env bash
# One entry point for the board: set-up, build, run and test.
#   ./korvant.sh run        build and start the board
#   ./korvant.sh test       build and run every test
#   ./korvant.sh asan-test  the same tests built with AddressSanitizer and UBSan
#   ./korvant.sh setup      only install the missing Debian packages (the tests' too)
#   ./korvant.sh build      only configure and build (build/)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Debian 12 packages, one array per purpose. `run` installs the first two;
# `test`, `asan-test` and `setup` install them all. A package a test needs
# goes into the array of what needs it (or a new array added to TEST_SETS).
BUILD_PACKAGES=( # compile the board and korvant-board
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev # Qt Widgets and Qt D-Bus
  libcli11-dev nlohmann-json3-dev
  librsvg2-bin # the icons are drawn from the SVG at build time
  python3      # the manual pages are written from docs/man at build time
  qt6-l10n-tools # lrelease compiles the interface languages
)
RUN_PACKAGES=( # the board's fonts
  fonts-ipafont-mincho fonts-liberation
)
UNIT_TEST_PACKAGES=(
  libgtest-dev libgmock-dev
  desktop-file-utils # checks the installed menu entry
  poppler-utils # pdfinfo and pdftotext read the PDF sheets back
)
E2E_PACKAGES=( # real programs on a virtual X screen, driven and photographed
  xvfb xauth twm xdotool x11-utils imagemagick python3
  trayer # a system tray for the board's tray icon
)
IME_PACKAGES=( # a real input method on a private session bus, for the input method test
  fcitx5 fcitx5-frontend-qt6 fcitx5-anthy dbus
)
FUZZ_PACKAGES=( # libFuzzer and the sanitizers' runtime
  clang libclang-rt-14-dev
)
BENCH_PACKAGES=(
  libbenchmark-dev
)
DESKTOP_TEST_PACKAGES=( # private D-Bus daemons for the desktop-session and notification tests
  dbus-daemon
)
PACKAGE_TEST_PACKAGES=( # the .deb is built, checked and unpacked into an empty root
  dpkg-dev lintian appstream
)
SHARE_PACKAGES=( # two client machines on one host: a GlusterFS volume mounted twice
  glusterfs-server glusterfs-client python3
)
RUN_SETS=(BUILD_PACKAGES RUN_PACKAGES)
TEST_SETS=("${RUN_SETS[@]}" UNIT_TEST_PACKAGES E2E_PACKAGES IME_PACKAGES FUZZ_PACKAGES BENCH_PACKAGES PACKAGE_TEST_PACKAGES
  DESKTOP_TEST_PACKAGES)
TEST_SETS+=(SHARE_PACKAGES)

setup() { # setup ARRAY_NAME...: install what is missing of those arrays
  local missing=() set p
  for set in "$@"; do
    local -n list="$set"
    for p in "${list[@]}"; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    unset -n list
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
  local status=0
  ctest --test-dir "$ROOT/$1" --output-on-failure -j "$JOBS" || status=$?
  # ctest shows no output of a skipped test: say why each one did not run.
  awk '/^\[ RUN      \] / { name = $4 }
       / Skipped$/ { getline why; if (why ~ /^\[  SKIPPED/) why = "no reason given"; print "skipped: " name ": " why }
       /SKIPPED, not a board failure/ { print }' "$ROOT/$1/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u || true
  return "$status"
}

cmd="${1:-}"
case "$cmd" in
  setup) setup "${TEST_SETS[@]}" ;;
  build) setup "${TEST_SETS[@]}"; build build -DKORVANT_TESTS=ON -DKORVANT_BENCH=ON ;;
  run)
    setup "${RUN_SETS[@]}"
    # A first build here leaves out the tests, whose packages `run` does not
    # install; a build/ that `test` made keeps them.
    if [[ -f "$ROOT/build/CMakeCache.txt" ]]; then
      build build
    else
      build build -DKORVANT_TESTS=OFF -DKORVANT_BENCH=OFF
    fi
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
      echo "korvant: no display here. Start the board under a virtual X server:" >&2
      echo "    xvfb-run -a -s '-screen 0 1280x1024x24' ./korvant.sh run" >&2
      if ! command -v xvfb-run >/dev/null 2>&1; then
        echo "  (xvfb-run comes with the Debian packages xvfb and xauth: sudo apt-get install xvfb xauth)" >&2
      fi
      exit 2
    fi
    exec "$ROOT/build/korvant"
    ;;
  test)
    setup "${TEST_SETS[@]}"
    build build -DKORVANT_TESTS=ON -DKORVANT_BENCH=ON
    run_tests build
    ;;
  asan-test)
    setup "${TEST_SETS[@]}"
    build build-asan -DKORVANT_SANITIZE=ON -DKORVANT_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
    ;;
  *)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    exit 1
    ;;
esac
