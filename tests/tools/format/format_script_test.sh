#!/usr/bin/env bash
# scripts/format --check on a small checkout of its own, with the
# clang-format versions each row puts on PATH: with the version
# .clang-format names it passes a file in the house style and fails one
# that is not, naming its file and line; with another version, or none, it
# checks nothing, says which version it found, and exits 77 (skipped).
#
#   format_script_test.sh FORMAT_SCRIPT CLANG_FORMAT_FILE
set -euo pipefail
format_script=$1 clang_format_file=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/format-script-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
version=$(sed -n '1s/^# Written for clang-format \([0-9]*\)\b.*/\1/p' "$clang_format_file")
pinned=$(command -v "clang-format-$version" || true)
if [ -z "$pinned" ]; then
  echo "clang-format-$version is not installed: not checked."
  exit 77
fi

# The tools the script uses, and nothing named clang-format.
mkdir -p "$work/tools"
for tool in bash sh sed grep find sort xargs mktemp cat nproc rm dirname; do
  ln -s "$(command -v "$tool")" "$work/tools/$tool"
done
make_root() {
  local root="$work/$1"
  mkdir -p "$root/scripts" "$root/tests"
  cp "$format_script" "$root/scripts/format"
  cp "$clang_format_file" "$root/.clang-format"
  printf 'int f()\n{\n    return 1;\n}\n' >"$root/tests/good.cpp"
  [ "$2" = yes ] && printf 'int g()\n{\n    return  2;\n}\n' >"$root/tests/bad.cpp"
  echo "$root"
}
other_version() {
  mkdir -p "$work/$1/bin"
  printf '#!/bin/sh\necho "Debian clang-format version 99.0.1"\n' >"$work/$1/bin/clang-format"
  chmod +x "$work/$1/bin/clang-format"
}

failures=0
# name | a file out of style | clang-format on PATH | exit status | what the output holds
cases=(
  "in style|no|pinned|0|C++ files checked: 1;|all in the house style"
  "out of style|yes|pinned|1|tests/bad.cpp:3:|C++ files checked: 2; 1 differ"
  "another version|yes|other|77|written for clang-format $version|version 99.0.1"
  "no clang-format|yes|none|77|written for clang-format $version|no clang-format at all"
)
index=0
for row in "${cases[@]}"; do
  IFS='|' read -r name bad on_path want_status want_a want_b <<<"$row"
  index=$((index + 1))
  root=$(make_root "$index" "$bad")
  path="$work/tools"
  case $on_path in
    pinned)
      mkdir -p "$work/$index/bin"
      ln -s "$pinned" "$work/$index/bin/clang-format-$version"
      path="$work/$index/bin:$path"
      ;;
    other)
      other_version "$index"
      path="$work/$index/bin:$path"
      ;;
  esac
  status=0
  PATH="$path" "$root/scripts/format" --check >"$work/$index.out" 2>&1 || status=$?
  if [ "$status" != "$want_status" ]; then
    echo "FAIL $name: exit status $status (want $want_status)"
  elif ! grep -qF -- "$want_a" "$work/$index.out" || ! grep -qF -- "$want_b" "$work/$index.out"; then
    echo "FAIL $name: the output lacks '$want_a' or '$want_b'"
  else
    echo "ok   $name"
    continue
  fi
  sed 's/^/  format: /' "$work/$index.out"
  failures=$((failures + 1))
done
[ "$failures" -eq 0 ]
