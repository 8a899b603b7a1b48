# Shared by the black-box runs of fwupdate-sim: the program under test, a temp folder, checks.
# Each script is run as: bash SCRIPT PATH-TO-FWUPDATE-SIM
set -u

SIM=$(realpath "$1")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/fwupdate-sim-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs fwupdate-sim with the given arguments; leaves $status, $WORK/out and $WORK/err behind.
sim() {
  "$SIM" "$@" >"$WORK/out" 2>"$WORK/err" </dev/null
  status=$?
}

expect_status() {
  [ "$status" -eq "$1" ] || {
    echo "--- stdout:" >&2; tail -n 20 "$WORK/out" >&2
    echo "--- stderr:" >&2; cat "$WORK/err" >&2
    fail "$2: status $status, expected $1"
  }
}

# A usage or host error of PROGRAM: one line on stderr after its name, nothing on stdout.
expect_one_error_line_of() {  # PROGRAM WHAT
  [ "$(wc -l <"$WORK/err")" -eq 1 ] || { cat "$WORK/err" >&2; fail "$2: not one stderr line"; }
  grep -q "^$1: " "$WORK/err" || { cat "$WORK/err" >&2; fail "$2: stderr lacks the program's prefix"; }
  [ ! -s "$WORK/out" ] || fail "$2: stdout not empty"
}

# A runner error: one line on stderr after the program's name, nothing on stdout.
expect_one_error_line() { expect_one_error_line_of fwupdate-sim "$1"; }

expect_in() {  # FILE TEXT WHAT: TEXT (a fixed string) occurs in FILE
  grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$3: no '$2'"; }
}

expect_not_in() {
  ! grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$3: unexpected '$2'"; }
}

# The report of `show` on a device, in $WORK/show.
show_device() {
  "$SIM" show "$1" >"$WORK/show" 2>"$WORK/show.err"
  [ $? -eq 0 ] || { cat "$WORK/show.err" >&2; fail "show $1 did not end with 0"; }
}
