#!/usr/bin/env bash
# configure_tree (scripts/lib/configure.sh) against a stand-in for cmake
# that records its calls: a tree is configured when it has no build file or
# its cache lacks a value asked for, and left to Ninja otherwise.
#
#   configure_tree_test.sh CONFIGURE_SH
set -euo pipefail
configure_sh=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/configure-tree-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
printf '#!/bin/bash\necho "cmake $*" >>"$CALLS"\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
# shellcheck source=../../support/rows.sh
. "$(dirname "$0")/../../support/rows.sh"

# name | build.ninja there | cache lines (";" between) | arguments | configured
cases=(
  "fresh tree|no||-DZARVO_FUZZ=ON|yes"
  "cache without build file|no|ZARVO_FUZZ:BOOL=ON|-DZARVO_FUZZ=ON|yes"
  "nothing asked|yes|CMAKE_GENERATOR:INTERNAL=Ninja||no"
  "values there|yes|ZARVO_FUZZ:BOOL=ON;CMAKE_CXX_COMPILER:FILEPATH=/usr/bin/clang++-14|-DZARVO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14|no"
  "value off|yes|ZARVO_CORE_TSAN:BOOL=OFF|-DZARVO_CORE_TSAN=ON|yes"
  "value missing|yes|CMAKE_GENERATOR:INTERNAL=Ninja|-DZARVO_CORE_TSAN=ON|yes"
  "other compiler|yes|CMAKE_CXX_COMPILER:FILEPATH=/usr/bin/c++|-DCMAKE_CXX_COMPILER=clang++-14|yes"
  "typed argument|yes|ZARVO_FUZZ:BOOL=ON|-DZARVO_FUZZ:BOOL=ON|no"
)
index=0
for row in "${cases[@]}"; do
  IFS='|' read -r name ninja cache arguments want <<<"$row"
  index=$((index + 1))
  tree="$work/$index/build"
  mkdir -p "$tree"
  [ "$ninja" = yes ] && : >"$tree/build.ninja"
  [ -n "$cache" ] && tr ';' '\n' <<<"$cache" >"$tree/CMakeCache.txt"
  calls="$work/$index/calls"
  : >"$calls"
  # shellcheck disable=SC2086
  (root="$work/source" && export CALLS="$calls" PATH="$work/bin:$PATH" &&
    . "$configure_sh" && configure_tree "$tree" $arguments) || {
    row_result "$name" "configure_tree failed" "a call or none"
    continue
  }
  expected=""
  [ "$want" = yes ] && expected="cmake -S $work/source -B $tree -G Ninja${arguments:+ $arguments}"
  row_result "$name" "$(cat "$calls")" "$expected"
done
rows_passed
