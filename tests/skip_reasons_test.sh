#!/usr/bin/env bash
# The line ctest prints after its tests for the skipped ones: one entry per reason with every
# test it skipped, read from the run's own log (LastTest.log.tmp while ctest runs), never a
# passing test's, and nothing when none was skipped.
# bash skip_reasons_test.sh SKIP-REASONS-SCRIPT
set -u
script=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/fwupdate-skips.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT
logs=$work/Testing/Temporary
mkdir -p "$logs"
entry() {  # N NAME OUTPUT...
  local n=$1 name=$2
  shift 2
  printf '%s/4 Testing: %s\n%s/4 Test: %s\nOutput:\n' "$n" "$name" "$n" "$name"
  printf '%s\n' "$@"
  printf '<end of output>\n'
}
{
  entry 1 tools.arm_program "skipped: no ARM program: no CE cross compiler"
  entry 2 Loader.Arm "[ RUN      ] Loader.Arm" "/src/loader_test.cpp:12: Skipped" \
    "no ARM program: no CE cross compiler" "[  SKIPPED ] Loader.Arm (0 ms)"
  entry 3 tools.silent_run "the run passed"
  entry 4 Root.Permissions "/src/root_test.cpp:9: Skipped" "running as root"
} >"$logs/LastTest.log.tmp"
echo "skipped: an older run's reason" | sed 's/^/  /' >"$logs/LastTest.log"

bash "$script" "$work" >"$work/out" || fail "the script failed"
expected="Why tests were skipped:
  no ARM program: no CE cross compiler (2 tests):
    tools.arm_program Loader.Arm
  running as root (1 test):
    Root.Permissions"
[ "$(cat "$work/out")" = "$expected" ] || { diff <(echo "$expected") "$work/out" >&2; fail "the report differs"; }

# After ctest renamed the log, and with nothing skipped: no report.
mv "$logs/LastTest.log.tmp" "$logs/LastTest.log"
bash "$script" "$work" | grep -q "tools.arm_program" || fail "the renamed log is not read"
entry 1 tools.silent_run "the run passed" >"$logs/LastTest.log"
[ -z "$(bash "$script" "$work")" ] || fail "a run with no skipped test printed a report"
rm "$logs/LastTest.log"
bash "$script" "$work" || fail "a build folder with no log failed the script"
echo "the skipped tests' reasons are reported"
