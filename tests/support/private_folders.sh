#!/usr/bin/env bash
# Runs one test or benchmark with folders of its own: HOME, XDG_CONFIG_HOME,
# XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and TMPDIR,
# each a fresh 0700 folder below one temporary folder that is removed when
# the program ends. Every ctest entry starts through it (ravo_add_test,
# ravo_test_program), so no test or benchmark reaches the user's settings,
# logs or backups, and tests running side by side never share a folder. A
# test that sets its own folders still does so.
#
#   private_folders.sh PROGRAM [ARGUMENTS...]
set -u
# As few processes as possible: a busy machine runs thousands of these.
# mkdir fails rather than reuse a folder that is already there.
base="${TMPDIR:-/tmp}/ravo-test-$$-$RANDOM$RANDOM"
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
