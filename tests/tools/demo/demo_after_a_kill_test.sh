#!/usr/bin/env bash
# The demonstration run (tools/demo) when something of it is killed
# outright, on the offscreen platform: a program killed with SIGKILL is
# reported with its exit status and a kept copy of its log, and the run
# still cleans up; a driver killed with SIGKILL leaves its private folders
# (the fake web service's CA key among them), which the next run removes
# once the killed run's processes have gone.
#
#   demo_after_a_kill_test.sh DEMO
set -euo pipefail
demo=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/ravosync-demo-kill-test-XXXXXX")
demo_pid=""
finish() {
  if [ -n "$demo_pid" ]; then
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAIL: $*" >&2
  for out in "$work"/*.out; do
    [ -f "$out" ] && sed "s/^/${out##*/}: /" "$out" >&2
  done
  exit 1
}
# The run's own pid, then those of the program, the fake web service and the
# emulator.
started_pids='s/^Started: demo pid \([0-9]*\), program pid \([0-9]*\), fake web service pid \([0-9]*\), emulator pid \([0-9]*\) (kill \1 ends the run)$/\1 \2 \3 \4/p'
# Bounded waits on what the processes write; the bounds are guards only.
wait_for() {
  local limit=$1
  shift
  for ((i = 0; i < limit * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
start_demo() {
  mkdir -p "$work/home" "$work/tmp"
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen TMPDIR="$work/tmp" \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent \
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" \
    "$demo" >"$work/$1.out" 2>&1 &
  demo_pid=$!
  wait_for 120 grep -q '^Started: ' "$work/$1.out" || fail "$1: the run did not start"
  root=$(sed -n 's/.*private folders in \([^ ]*\)\. .*/\1/p' "$work/$1.out")
  started=$(sed -n "$started_pids" "$work/$1.out")
  [ -n "$root" ] && [ -d "$root" ] || fail "$1: no private folders named"
  [ -n "$started" ] || fail "$1: no pids named"
  [ "${started%% *}" = "$demo_pid" ] || fail "$1: the run named ${started%% *} as its own pid"
  pids=${started#* }
  program_pid=${pids%% *}
}
all_ended() {
  local pid
  for pid in $pids; do
    kill -0 "$pid" 2>/dev/null && return 1
  done
  return 0
}
# The program's controller runs (SIGTERM is taken) once it logs its version.
has_log() {
  cat "$root"/state/ravosync/logs/rs_*.log 2>/dev/null | grep -q 'Application version: '
}

# The program dies: the run says how, where its log is kept, and cleans up.
start_demo program-killed
wait_for 120 has_log || fail "the program wrote no log"
kill -KILL "$program_pid"
status=0
wait "$demo_pid" || status=$?
demo_pid=""
[ "$status" -ne 0 ] || fail "the run ended with 0 after its program was killed"
report=$(grep '^demo: the program ended killed by signal 9' "$work/program-killed.out") ||
  fail "no report of the killed program"
kept=${report##*; its log: }
[ -s "$kept" ] || fail "the kept log '$kept' is missing or empty"
[ "$(stat -c %a "$kept")" = 600 ] || fail "the kept log is readable by others"
wait_for 30 all_ended || fail "processes still run: $pids"
[ ! -e "$root" ] || fail "$root is still there"

# The driver dies: its folders stay until the next run, which removes them.
start_demo driver-killed
killed_root=$root
compgen -G "$killed_root/fakeweb-*/ca.pem" >/dev/null || fail "no fake web state in the root"
kill -KILL "$demo_pid"
wait "$demo_pid" 2>/dev/null || true
demo_pid=""
wait_for 60 all_ended || fail "processes of the killed run still run: $pids"
[ -d "$killed_root" ] || fail "the killed run's folders went by themselves"
start_demo next-run
grep -qxF "Removed the private folders of an earlier run that was stopped without cleaning up: $killed_root" \
  "$work/next-run.out" || fail "the next run did not say it removed $killed_root"
[ ! -e "$killed_root" ] || fail "$killed_root is still there"
wait_for 120 has_log || fail "the next run's program wrote no log"
kill -TERM "$demo_pid"
status=0
wait "$demo_pid" || status=$?
demo_pid=""
[ "$status" -eq 0 ] || fail "the next run ended with $status"
wait_for 30 all_ended || fail "processes still run: $pids"
[ ! -e "$root" ] || fail "$root is still there"
[ -z "$(ls -A "$work/home")" ] || fail "the user's home changed: $(find "$work/home")"
echo "PASS"
