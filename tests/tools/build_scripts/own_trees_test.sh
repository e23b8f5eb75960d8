#!/usr/bin/env bash
# Which tree each command builds and with which flags, against stand-ins for
# cmake, ctest and the programs, in a copy of the scripts: scripts/run builds
# build/ with warnings as warnings, scripts/test its own trees with warnings
# as errors, whatever ran before or the shell sets, and a second run of
# either configures nothing (so Ninja finds no work).
#
#   own_trees_test.sh SCRIPTS_DIR
set -euo pipefail
scripts=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/own-trees-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
# Each call is written as one word: configure:TREE:ZARVO_WERROR, build:TREE,
# ctest:TREE, start:PROGRAM. A configure keeps the cache's other values, as
# cmake does.
cat >"$work/bin/cmake" <<'TOOL'
#!/bin/bash
if [ "$1" = --build ]; then
  echo "build:${2#"$ROOT"/}" >>"$CALLS"
  exit 0
fi
dir= values=()
while [ $# -gt 0 ]; do
  case $1 in
    -B) dir=$2; shift ;;
    -D*) values+=("${1#-D}") ;;
  esac
  shift
done
mkdir -p "$dir"
touch "$dir/build.ninja" "$dir/CMakeCache.txt"
for value in "${values[@]}"; do
  name=${value%%=*}
  name=${name%%:*}
  grep -v "^$name:" "$dir/CMakeCache.txt" >"$dir/cache.new" || true
  echo "$name:STRING=${value#*=}" >>"$dir/cache.new"
  mv "$dir/cache.new" "$dir/CMakeCache.txt"
done
werror=$(sed -n 's/^ZARVO_WERROR:[A-Z]*=//p' "$dir/CMakeCache.txt")
echo "configure:${dir#"$ROOT"/}:${werror:-OFF}" >>"$CALLS"
TOOL
cat >"$work/bin/ctest" <<'TOOL'
#!/bin/bash
[ "$1" = --test-dir ] && echo "ctest:${2#"$ROOT"/}" >>"$CALLS"
exit 0
TOOL
chmod +x "$work/bin"/*
# shellcheck source=../../support/rows.sh
. "$(dirname "$0")/../../support/rows.sh"

# Runs "[NAME=VALUE ...] COMMAND [ARGUMENT ...]" from the copy's scripts/.
run_command() {
  local -a words environment=()
  read -r -a words <<<"$1"
  while [[ ${words[0]} == *=* ]]; do
    environment+=("${words[0]}")
    words=("${words[@]:1}")
  done
  env -u CI -u ZARVO_WERROR -u ZARVO_SKIP_TSAN -u ZARVO_SKIP_FUZZ "${environment[@]}" \
    "$ROOT/scripts/${words[0]}" "${words[@]:1}" >/dev/null
}

full_test="configure:build-test:ON build:build-test configure:build-tsan:ON build:build-tsan"
full_test+=" ctest:build-tsan ctest:build-tsan configure:build-fuzz:ON build:build-fuzz"
full_test+=" ctest:build-fuzz ctest:build-test"
test_again="build:build-test build:build-tsan ctest:build-tsan ctest:build-tsan build:build-fuzz"
test_again+=" ctest:build-fuzz ctest:build-test"
demo="build:build start:build/tools/demo/ravosync_demo"
program="build:build start:build/app/RavoSync"

# name | commands before (";" between) | command | its calls
cases=(
  "run in a fresh clone||run --demo|configure:build:OFF $demo"
  "test in a fresh clone||test|$full_test"
  "run after test|test|run --demo|configure:build:OFF $demo"
  "test after run|run|test|$full_test"
  "run a second time|test;run --demo|run --demo|$demo"
  "test a second time|run --demo;test|test|$test_again"
  "run with warnings as errors in the shell||ZARVO_WERROR=ON run|configure:build:OFF $program"
  "run after a build with warnings as errors|ZARVO_WERROR=ON build|run|configure:build:OFF $program"
  "test with warnings off in the shell||ZARVO_WERROR=OFF test|$full_test"
  "test after the fuzz targets' own build|build-fuzz|test|${full_test/ configure:build-fuzz:ON/}"
  "build keeps the value it was given|ZARVO_WERROR=ON build|build|build:build"
)
index=0
for row in "${cases[@]}"; do
  IFS='|' read -r name before command want <<<"$row"
  index=$((index + 1))
  export ROOT="$work/$index" CALLS="$work/$index.calls" PATH="$work/bin:$PATH"
  mkdir -p "$ROOT/build/app" "$ROOT/build/tools/demo"
  cp -r "$scripts" "$ROOT/scripts"
  printf '#!/bin/sh\n' >"$ROOT/scripts/install-deps"
  for program in app/RavoSync tools/demo/ravosync_demo; do
    printf '#!/bin/sh\necho "start:build/%s" >>"$CALLS"\n' "$program" >"$ROOT/build/$program"
    chmod +x "$ROOT/build/$program"
  done
  got=
  IFS=';' read -r -a earlier <<<"$before"
  for step in "${earlier[@]}"; do
    run_command "$step" || got="(failed: $step)"
  done
  : >"$CALLS"
  if [ -z "$got" ]; then
    if run_command "$command"; then
      got=$(tr '\n' ' ' <"$CALLS")
      got=${got% }
    else
      got="(failed: $command)"
    fi
  fi
  row_result "$name" "$got" "$want"
done
rows_passed
