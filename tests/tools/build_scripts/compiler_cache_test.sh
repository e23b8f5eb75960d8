#!/usr/bin/env bash
# The compiler-cache line scripts/test prints for CI
# (scripts/lib/compiler-cache.sh), against a stand-in for ccache whose
# statistics each row sets before and after: the line counts only the
# compilations between the two, hits of both kinds, misses and those the
# cache could not take.
#
#   compiler_cache_test.sh COMPILER_CACHE_SH
set -euo pipefail
compiler_cache_sh=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/compiler-cache-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/nothing"
printf '#!/bin/sh\n[ "$1" = --print-stats ] && tr ";" "\\n" <"$STATS"\n' >"$work/bin/ccache"
chmod +x "$work/bin/ccache"
export STATS="$work/stats"
# shellcheck source=../../support/rows.sh
. "$(dirname "$0")/../../support/rows.sh"

stats() {
  printf 'direct_cache_hit\t%s;preprocessed_cache_hit\t%s;cache_miss\t%s;' "$1" "$2" "$3"
  printf 'could_not_use_precompiled_header\t%s;unsupported_compiler_option\t%s;' "$4" "$5"
  printf 'files_in_cache\t9999;called_for_link\t40\n'
}

# name | counts before | counts after (direct, preprocessed, missed, two kinds not cacheable) | line
cases=(
  "every compilation a hit|10 2 5 0 0|310 5 5 0 0|Compiler cache: 303 of 303 compilations from the cache (300 direct, 3 preprocessed), 0 missed, 0 not cacheable"
  "misses and uncacheable ones|0 0 0 0 0|300 0 13 4 1|Compiler cache: 300 of 318 compilations from the cache (300 direct, 0 preprocessed), 13 missed, 5 not cacheable"
  "nothing compiled|7 7 7 7 7|7 7 7 7 7|Compiler cache: 0 of 0 compilations from the cache (0 direct, 0 preprocessed), 0 missed, 0 not cacheable"
  "no ccache|||Compiler cache: none in use (no ccache)"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name before after want <<<"$row"
  if [ -n "$before" ]; then
    path="$work/bin:$PATH"
  else
    path="$work/nothing"
  fi
  # shellcheck disable=SC2086
  got=$(
    export PATH="$path"
    . "$compiler_cache_sh"
    [ -n "$before" ] && stats $before >"$STATS"
    counts=$(compiler_cache_counts)
    [ -n "$after" ] && stats $after >"$STATS"
    compiler_cache_report "$counts"
  ) || got="(failed: $?)"
  row_result "$name" "$got" "$want"
done
rows_passed
