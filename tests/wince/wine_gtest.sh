# Runs a GoogleTest program under Wine: WINE-EXE [GTEST ARGUMENTS].
# Wine's exit status alone proves nothing (a program that never started can end with 0), so
# the closing line of GoogleTest must be there too.
source "$(dirname "$0")/wine.sh"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
wine "$@" >"$out" 2>&1
status=$?
cat "$out"
[ "$status" -eq 0 ] || wine_fail "status $status"
grep -qE '^\[  PASSED  \] [1-9][0-9]* test' "$out" || wine_fail "no tests passed"
! grep -q '^\[  FAILED  \]' "$out" || wine_fail "a test failed"
