# Sourced by scripts/test. compiler_cache_counts prints the compiler cache's
# counts so far: direct hits, preprocessed hits, misses and compilations it
# could not cache (a precompiled header it cannot use, say), or nothing
# without ccache. compiler_cache_report COUNTS prints what the compilations
# since COUNTS (an earlier compiler_cache_counts) took from the cache, as
# one line.
compiler_cache_counts() {
  command -v ccache >/dev/null || return 0
  ccache --print-stats 2>/dev/null | awk -F '\t' '
    { count[$1] = $2 }
    END {
      uncached = 0
      split("could_not_use_precompiled_header could_not_use_modules unsupported_code_directive " \
        "unsupported_compiler_option unsupported_environment_variable " \
        "unsupported_source_language", reasons, " ")
      for (i in reasons)
        uncached += count[reasons[i]]
      printf "%d %d %d %d\n", count["direct_cache_hit"], count["preprocessed_cache_hit"],
        count["cache_miss"], uncached
    }'
}

compiler_cache_report() {
  local -a before now
  read -r -a before <<<"$1"
  read -r -a now <<<"$(compiler_cache_counts)"
  if [ ${#before[@]} -ne 4 ] || [ ${#now[@]} -ne 4 ]; then
    echo "Compiler cache: none in use (no ccache)"
    return 0
  fi
  local direct=$((now[0] - before[0])) preprocessed=$((now[1] - before[1]))
  local missed=$((now[2] - before[2])) uncached=$((now[3] - before[3]))
  local hits=$((direct + preprocessed))
  echo "Compiler cache: $hits of $((hits + missed + uncached)) compilations from the cache" \
    "($direct direct, $preprocessed preprocessed), $missed missed, $uncached not cacheable"
}
