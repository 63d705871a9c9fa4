#!/usr/bin/env bash
# check_package.sh BUILD_DIR
# Builds the Debian package from the build tree, has lintian check it at its
# default level (no error, no warning), and unpacks it with dpkg into an
# empty root: the files must land where a desk expects them and the
# programs must run from there. Exit 77 (skipped) without lintian or cpack.
set -uo pipefail

build="$1"
command -v lintian >/dev/null || { echo "lintian is not installed: skipped"; exit 77; }
command -v cpack >/dev/null || { echo "cpack is not installed: skipped"; exit 77; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/korvant-package.XXXXXX")" || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! (cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb="$(ls "$scratch"/out/korvant_*.deb 2>/dev/null | head -n1)"
[[ -n "$deb" ]] || { echo "FAIL: cpack made no korvant_*.deb" >&2; exit 1; }

# The version is the one the build wrote, and it is a valid Debian version.
version="$(dpkg-deb -f "$deb" Version)"
[[ "$version" == "$(cat "$build/version.txt")" ]] || fail "package version $version is not the build's"
dpkg --validate-version "$version" 2>/dev/null || fail "package version $version is not a valid Debian version"

# Errors and warnings; information tags are not this test's business.
tags="$(lintian --no-tag-display-limit "$deb" 2>&1 | grep -E '^[EW]: ')"
[[ -z "$tags" ]] || fail "lintian: $tags"

# An empty root: only dpkg's own database. Dependencies are the desk's
# business, not this test's.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# dpkg looks for ldconfig and start-stop-daemon on PATH, and an ordinary
# user's PATH on Debian holds no sbin directory.
if ! PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin" dpkg --root="$root" --force-depends --force-script-chrootless --force-not-root --log=/dev/null -i "$deb" \
    >"$scratch/dpkg.log" 2>&1; then
  fail "dpkg --root -i: $(cat "$scratch/dpkg.log")"
fi
for f in usr/bin/korvant usr/bin/korvant-board usr/share/man/man1/korvant.1.gz \
  usr/share/doc/korvant/copyright usr/share/applications/korvant.desktop \
  usr/share/bash-completion/completions/korvant-board usr/share/icons/hicolor/16x16/apps/korvant.png; do
  [[ -e "$root/$f" ]] || fail "$f not installed"
done
[[ ! -e "$root/etc/xdg/autostart" ]] || fail "the package enables the autostart entry on its own"
out="$("$root/usr/bin/korvant-board" --version 2>&1)"
[[ "$out" == "korvant-board $version" ]] || fail "installed korvant-board --version says: $out"
out="$("$root/usr/bin/korvant" --version 2>&1)"
[[ "$out" == "korvant $version" ]] || fail "installed korvant --version says: $out"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): lintian clean, installs into an empty root"
