#!/usr/bin/env bash
# Runs one command with folders of its own: HOME, XDG_CONFIG_HOME,
# XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and TMPDIR,
# each a fresh 0700 folder below one temporary folder that is removed when
# the command ends. Every ctest entry that is not one of the project's test
# or benchmark programs starts through it (ravo_add_test), so no script
# reaches the user's settings, logs or backups, and commands running side by
# side never share a folder; those programs take such folders themselves
# (tests/support/own_folders.cpp) and start without it. A command that sets
# its own folders still does so.
#
#   private_folders.sh PROGRAM [ARGUMENTS...]
set -u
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
