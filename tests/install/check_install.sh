#!/usr/bin/env bash
# check_install.sh CMAKE BUILD_DIR SOURCE_DIR WITH_BOARD
# Runs `cmake --install` into a scratch DESTDIR and checks the installed tree.
set -uo pipefail

cmake_bin="$1" build="$2" source="$3" with_board="$4"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

scratch="$(mktemp -d "${TMPDIR:-/tmp}/korvant-install.XXXXXX")" || exit 1
trap 'rm -rf "$scratch"' EXIT

# A DESTDIR below a /usr prefix is how the Debian package is staged too.
if ! DESTDIR="$scratch" "$cmake_bin" --install "$build" --prefix /usr >"$scratch.log" 2>&1; then
  cat "$scratch.log" >&2
  rm -f "$scratch.log"
  echo "FAIL: cmake --install" >&2
  exit 1
fi
rm -f "$scratch.log"
root="$scratch/usr"

programs=(korvant)
[[ "$with_board" == 1 ]] && programs+=(korvant-board)
for p in "${programs[@]}"; do
  bin="$root/bin/$p"
  if [[ ! -f "$bin" || ! -x "$bin" ]]; then
    fail "bin/$p missing or not executable"
    continue
  fi
  # An installed program must not look for libraries in the build tree.
  if readelf -d "$bin" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "bin/$p keeps a run path into the build directory"
  fi
done

desktop="$root/share/applications/korvant.desktop"
if [[ ! -f "$desktop" ]]; then
  fail "share/applications/korvant.desktop missing"
else
  if ! command -v desktop-file-validate >/dev/null; then
    fail "desktop-file-validate not found (Debian package desktop-file-utils)"
  elif ! out="$(desktop-file-validate "$desktop" 2>&1)" || [[ -n "$out" ]]; then
    # It prints hints without failing; a clean entry prints nothing.
    fail "desktop-file-validate: $out"
  fi
  # The entry names a program and an icon; both must be in the installed tree.
  exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop" | head -n1)"
  icon_name="$(sed -n 's/^Icon=//p' "$desktop" | head -n1)"
  [[ -n "$exec_name" && -x "$root/bin/$exec_name" ]] || fail "Exec=$exec_name is not an installed program"
  [[ "$icon_name" == korvant ]] || fail "Icon=$icon_name, expected korvant"
fi

# Width and height of a PNG are the two big-endian words after the signature
# and the IHDR chunk header.
png_size() {
  local w h
  w="$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')"
  h="$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')"
  echo "${w}x${h}"
}

icons="$root/share/icons/hicolor"
sizes=(16 22 24 32 48 64 128 256)
for n in "${sizes[@]}"; do
  png="$icons/${n}x${n}/apps/korvant.png"
  if [[ ! -s "$png" ]]; then
    fail "share/icons/hicolor/${n}x${n}/apps/korvant.png missing or empty"
  elif [[ "$(head -c8 "$png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]]; then
    fail "${n}x${n}/apps/korvant.png is not a PNG"
  elif [[ "$(png_size "$png")" != "${n}x${n}" ]]; then
    fail "${n}x${n}/apps/korvant.png is $(png_size "$png")"
  fi
done

svg="$icons/scalable/apps/korvant.svg"
if [[ ! -f "$svg" ]]; then
  fail "share/icons/hicolor/scalable/apps/korvant.svg missing"
elif ! cmp -s "$svg" "$source/resources/korvant.svg"; then
  fail "installed korvant.svg differs from resources/korvant.svg"
fi

# Man pages: compressed without a name or date in the header, and roff that
# man itself reads without a complaint.
for p in "${programs[@]}"; do
  page="$root/share/man/man1/$p.1.gz"
  if [[ ! -s "$page" ]]; then
    fail "share/man/man1/$p.1.gz missing"
    continue
  fi
  # gzip -n leaves the modification time (bytes 4-7) zero.
  [[ "$(od -An -tx1 -j4 -N4 "$page" | tr -d ' \n')" == 00000000 ]] || fail "$p.1.gz carries a time stamp"
  zcat "$page" | head -n1 | grep -q "^\.TH \"${p^^}\" \"1\"" || fail "$p.1.gz does not start with its .TH line"
  if command -v man >/dev/null; then
    out="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)"
    [[ -z "$out" ]] || fail "man warns about $p.1: $out"
  fi
done

doc="$root/share/doc/korvant"
for f in copyright changelog.gz README.md cli.md; do
  [[ -s "$doc/$f" ]] || fail "share/doc/korvant/$f missing"
done
if [[ -s "$doc/changelog.gz" ]]; then
  zcat "$doc/changelog.gz" | head -n1 | grep -qE '^korvant \([0-9][^)]*\) [a-z]+; urgency=' ||
    fail "changelog.gz does not start with a Debian changelog entry"
fi

if [[ "$with_board" == 1 ]]; then
  completion="$root/share/bash-completion/completions/korvant-board"
  [[ -s "$completion" ]] && bash -n "$completion" || fail "bash completion for korvant-board missing or broken"
fi

metainfo="$root/share/metainfo/org.korvant.korvant.metainfo.xml"
if [[ ! -f "$metainfo" ]]; then
  fail "share/metainfo/org.korvant.korvant.metainfo.xml missing"
elif ! command -v appstreamcli >/dev/null; then
  fail "appstreamcli not found (Debian package appstream)"
elif ! out="$(appstreamcli validate --no-net "$metainfo" 2>&1)"; then
  fail "appstreamcli validate: $out"
fi

autostart="$root/share/korvant/autostart/korvant.desktop"
if [[ ! -f "$autostart" ]]; then
  fail "share/korvant/autostart/korvant.desktop missing"
elif command -v desktop-file-validate >/dev/null && out="$(desktop-file-validate "$autostart" 2>&1)" && [[ -n "$out" ]]; then
  fail "desktop-file-validate (autostart): $out"
fi
[[ ! -e "$scratch/etc/xdg/autostart" ]] || fail "the install enables the autostart entry on its own"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree is complete: ${programs[*]}, desktop entry, ${#sizes[@]} PNG sizes and the SVG, man pages, docs, metainfo"
