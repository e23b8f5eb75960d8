#!/usr/bin/env bash
# The demonstration run (tools/demo) whose program cannot be started: it
# names the program's path and the system's reason, exits 1 and leaves no
# private folders behind. The driver runs from a copy of its build tree
# whose program is a file nobody may execute (the emulator is the real one).
#
#   demo_without_program_test.sh DEMO
set -euo pipefail
demo=$1
build=$(cd "$(dirname "$demo")/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/ravosync-demo-program-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  sed 's/^/  demo: /' "$work/out" >&2
  exit 1
}

tree="$work/build"
mkdir -p "$tree/tools/demo" "$tree/tools/emulator" "$tree/app" "$work/home" "$work/tmp"
grep '^CMAKE_HOME_DIRECTORY:INTERNAL=' "$build/CMakeCache.txt" >"$tree/CMakeCache.txt"
cp "$demo" "$tree/tools/demo/ravosync_demo"
ln -s "$build/tools/emulator/zarvo_hid_emulator" "$tree/tools/emulator/"
printf '#!/bin/sh\n' >"$tree/app/RavoSync"
chmod 0644 "$tree/app/RavoSync"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen TMPDIR="$work/tmp" \
  DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent \
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" \
  timeout 120 "$tree/tools/demo/ravosync_demo" >"$work/out" 2>&1 || status=$?

[ "$status" -eq 1 ] || fail "exit status $status (want 1)"
want="demo: cannot start the program: $tree/app/RavoSync: Permission denied"
grep -qxF "$want" "$work/out" || fail "no line '$want'"
! grep -q '^Started:' "$work/out" || fail "it said the program started"
root=$(sed -n 's/.*private folders in \([^ ]*\)\. .*/\1/p' "$work/out")
[ -n "$root" ] || fail "no private folders named"
[ ! -e "$root" ] || fail "its private folders $root are left"
echo "ok   a program that cannot start is named with the reason"
