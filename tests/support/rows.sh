# Sourced by the shell tests that are tables of rows. row_result NAME GOT WANT
# prints "ok   NAME", or "FAIL NAME: 'GOT' (want 'WANT')" and counts the row
# in row_failures; rows_passed, the script's last command, fails when a row
# did.
row_failures=0

row_result() {
  if [ "$2" = "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: '$2' (want '$3')"
    row_failures=$((row_failures + 1))
  fi
}

rows_passed() {
  [ "$row_failures" -eq 0 ]
}
