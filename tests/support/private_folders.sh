#!/usr/bin/env bash
# Runs one test or benchmark with folders of its own: HOME, XDG_CONFIG_HOME,
# XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and TMPDIR,
# each a fresh 0700 folder below one temporary folder that is removed when
# the program ends. Every ctest entry starts through it (ravo_add_test,
# ravo_test_program), so no test or benchmark reaches the user's settings,
# logs or backups, and tests running side by side never share a folder. A
# test that sets its own folders still does so.
#
# With --program, PROGRAM is one of the project's test or benchmark
# programs, which take folders of their own at start
# (tests/support/own_folders.cpp): then it fails when the program wrote into
# the folders given here, as it would have into the caller's when run by
# hand.
#
#   private_folders.sh [--program] PROGRAM [ARGUMENTS...]
set -u
own_folders=0
if [ "${1:-}" = --program ]; then
  own_folders=1
  shift
fi
# As few processes as possible: a busy machine runs thousands of these.
# mkdir fails rather than reuse a folder that is already there.
# Short names: socket paths below these folders must fit in 108 bytes.
base="${TMPDIR:-/tmp}/rt-$$-$RANDOM"
names=(HOME:home XDG_CONFIG_HOME:config XDG_DATA_HOME:data XDG_STATE_HOME:state
  XDG_CACHE_HOME:cache XDG_RUNTIME_DIR:runtime TMPDIR:tmp)
folders=("$base")
for pair in "${names[@]}"; do
  folders+=("$base/${pair#*:}")
done
mkdir -m 0700 "${folders[@]}" || exit 1
# A test may leave a folder it made read-only behind.
trap 'rm -rf "$base" 2>/dev/null || { chmod -R u+rwx "$base"; rm -rf "$base"; }' EXIT
for pair in "${names[@]}"; do
  export "${pair%%:*}=$base/${pair#*:}"
done

"$@"
status=$?
[ "$own_folders" = 1 ] || exit "$status"

# TMPDIR is left out: the program's own folders live below it while it runs.
shopt -s nullglob dotglob
written=()
for name in home config data state cache runtime; do
  written+=("$base/$name"/*)
done
if [ ${#written[@]} -gt 0 ]; then
  echo "FAIL: ${1##*/} wrote into the folders it was started with, which it would" \
    "have into the caller's HOME if run by hand; a test or benchmark program takes" \
    "folders of its own (tests/support/own_folders.cpp, linked by ravo_test_program):"
  printf '  %s\n' "${written[@]#"$base"/}"
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
