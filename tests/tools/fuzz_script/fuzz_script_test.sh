#!/usr/bin/env bash
# scripts/fuzz against stand-ins for the fuzz build and its targets: it says
# what it builds before the build's own lines, and a target fails, named with
# its files in the summary, whenever its findings folder holds a file,
# whether the run wrote it without reporting an error (a slow unit), with an
# error (a crash), or an earlier run left it; the script then exits
# non-zero. A target without findings is "ok".
#
#   fuzz_script_test.sh FUZZ_SCRIPT
set -euo pipefail
fuzz_script=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-script-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
root="$work/root"
mkdir -p "$root/scripts" "$root/build-fuzz/tests/fuzz"
cp "$fuzz_script" "$root/scripts/fuzz"
printf '#!/bin/sh\necho "[1/1] Linking the stand-in targets"\n' >"$root/scripts/build-fuzz"
chmod +x "$root/scripts/build-fuzz"

# name | what the stand-in target does | what the summary says of it
cases=(
  "clean|nothing|ok"
  "slow|writes slow-unit-5f3a and ends with 0|FINDING: build-fuzz/findings/slow/slow-unit-5f3a"
  "crash|writes crash-77 and reports an error|FINDING: build-fuzz/findings/crash/crash-77"
  "earlier|nothing, with leak-12 left by an earlier run|FINDING: build-fuzz/findings/earlier/leak-12"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name does _ <<<"$row"
  target="$root/build-fuzz/tests/fuzz/fuzz_$name"
  {
    echo '#!/bin/bash'
    echo 'for a in "$@"; do case $a in -artifact_prefix=*) prefix=${a#*=} ;; esac; done'
    echo 'echo "stat::number_of_executed_units: 1000"'
    echo 'echo "stat::average_exec_per_sec: 100"'
    case $does in
      writes\ slow-unit-5f3a*) echo 'echo "Slowest unit: 21 s"; : >"${prefix}slow-unit-5f3a"' ;;
      writes\ crash-77*)
        echo 'echo "==42==ERROR: AddressSanitizer: heap-buffer-overflow"; : >"${prefix}crash-77"; exit 1'
        ;;
    esac
  } >"$target"
  chmod +x "$target"
  if [ "$name" = earlier ]; then
    mkdir -p "$root/build-fuzz/findings/earlier"
    : >"$root/build-fuzz/findings/earlier/leak-12"
  fi
done

status=0
"$root/scripts/fuzz" 1 >"$work/out" 2>&1 || status=$?
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
[ "$status" -ne 0 ] || fail "the script ended with 0 although targets found something"
building=$(grep -n '^Building the fuzz targets in build-fuzz/' "$work/out" | cut -d: -f1 || true)
built=$(grep -n '^\[1/1\] Linking the stand-in targets$' "$work/out" | cut -d: -f1 || true)
if [ -z "$building" ] || [ -z "$built" ] || [ "$building" -gt "$built" ]; then
  fail "the script did not say what it builds before the build's own lines"
fi
for row in "${cases[@]}"; do
  IFS='|' read -r name does says <<<"$row"
  line=$(grep -E "^$name +" "$work/out" || true)
  case $line in
    *" $says"*) echo "ok   $name ($does): $line" ;;
    *) fail "$name ($does): summary line '$line', want '$says'" ;;
  esac
done
if [ "$failures" -ne 0 ]; then
  sed 's/^/  fuzz: /' "$work/out"
  exit 1
fi
