#!/usr/bin/env bash
# The demonstration run (tools/demo) without a display the program could
# use: it says why, as the program would, and ends before it starts any of
# its stand-ins (no fake web service, emulator or program, so no
# "Demonstration:" or "Started:" line).
#
#   demo_without_display_test.sh DEMO
set -euo pipefail
demo=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/ravosync-demo-display-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# name | environment | what the message says
cases=(
  "no display named|DISPLAY= WAYLAND_DISPLAY=|no display is named (DISPLAY and WAYLAND_DISPLAY are not set)"
  "an X display that is not there|DISPLAY=:65001 WAYLAND_DISPLAY=|the display \":65001\" cannot be opened"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name environment reason <<<"$row"
  status=0
  # shellcheck disable=SC2086
  env -u QT_QPA_PLATFORM XDG_SESSION_TYPE= DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    $environment timeout 60 "$demo" >"$work/out" 2>&1 || status=$?
  first=$(head -n 1 "$work/out")
  if [ "$status" -ne 1 ]; then
    echo "FAIL $name: exit status $status (want 1)"
  elif [ "$first" != "demo: the program needs a graphical session: $reason." ]; then
    echo "FAIL $name: first line '$first'"
  elif grep -qE '^(Demonstration|Started):' "$work/out"; then
    echo "FAIL $name: its stand-ins started"
  else
    echo "ok   $name"
    continue
  fi
  sed 's/^/  demo: /' "$work/out"
  failures=$((failures + 1))
done
[ "$failures" -eq 0 ]
