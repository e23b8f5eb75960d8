#!/usr/bin/env bash
# The first and the last step of every ctest run (the fixture every entry
# requires): "note" records whether the HOME ctest was started with is
# empty; "check" fails when a HOME that was empty is no longer, naming what
# appeared there. A HOME that held files at the start cannot tell a test's
# writes from the user's own, so the check is then skipped: run
# "HOME=$(mktemp -d) ctest" (scripts/test does) to have it.
#
#   callers_home.sh note|check STATE_FILE
set -eu
step=$1 state=$2
skipped=77

listing() {
  if [ -z "${HOME:-}" ] || [ ! -d "$HOME" ]; then
    echo "(HOME is no folder)"
    return
  fi
  find "$HOME" -mindepth 1 -maxdepth 4 2>/dev/null | sort | head -n 40 || true
}

case $step in
note)
  if [ -n "$(listing)" ]; then
    echo "held" >"$state"
  else
    echo "empty" >"$state"
  fi
  ;;
check)
  if [ "$(cat "$state" 2>/dev/null)" != empty ]; then
    echo "HOME ($HOME) was not empty when the run started: not checked." \
      "Run with HOME=\$(mktemp -d) to check it."
    exit "$skipped"
  fi
  written=$(listing)
  if [ -n "$written" ]; then
    echo "FAIL: the run wrote into HOME ($HOME), which every test must leave alone:"
    echo "$written"
    exit 1
  fi
  echo "HOME ($HOME) is still empty."
  ;;
*)
  echo "usage: callers_home.sh note|check STATE_FILE" >&2
  exit 2
  ;;
esac
