#!/usr/bin/env bash
# run --program with a hostile ARM program (tests/wince/hostile_program/hostile_program.cpp, one case a
# command line): buffers at the edges of the program's regions, a claim that waits on itself, a
# registry value too large for the folder, files opened and never closed, a pause in a loop
# ended by a signal. Each ends with its line and status, and the device folder says what happened.
# bash hostile_program.sh FWUPDATE-SIM HOSTILE-PROGRAM
source "$(dirname "$0")/lib.sh"
HOSTILE=${2:-}

need_arm_program "$HOSTILE"
skip_without_cpu

# A device whose flash drivers a run left loaded ("NOR1:" opens), as the process ended at once.
"$SIM" init "$WORK/base" >/dev/null 2>&1 || fail "init"
"$SIM" run --device "$WORK/base" --no-wait --fault end:1 -- -s >/dev/null 2>&1
[ $? -eq 3 ] || fail "the run that leaves the drivers loaded"

hostile() {  # CASE [RUN-OPTION...]: runs the case on a fresh copy of the device, in $WORK/v
  local case=$1
  shift
  rm -rf "$WORK/v" "$WORK/v.before"
  cp -a "$WORK/base" "$WORK/v"
  cp -a "$WORK/v" "$WORK/v.before"
  guarded_sim run --device "$WORK/v" --no-wait --program "$HOSTILE" "$@" -- "$case"
}
parts_unchanged() {  # WHAT: the chips, the registry and the files are as before the run
  for part in nor1.bin nor2.bin registry.reg; do
    cmp -s "$WORK/v.before/$part" "$WORK/v/$part" || fail "$1: $part changed"
  done
  diff -r "$WORK/v.before/files" "$WORK/v/files" >&2 || fail "$1: the files changed"
}

# A sector read is checked for a whole sector, whatever its size argument (here 0) says.
for c in "read-heap-end 0x2FFFFFFF" "read-stdio-end 0x7FFE0FFF" "read-rdata 0x000"; do
  set -- $c
  hostile "$1"
  expect_status 2 "$1"
  expect_in "$WORK/err" "DeviceIoControl was passed the answer buffer of a sector read (request 260) of 512 bytes at $2" "$1"
  expect_in "$WORK/err" "(bad-argument, status 2)" "$1"
  parts_unchanged "$1"
done

# A whole sector in the stack's top 512 bytes is one, though its sector number (4096) is larger.
hostile write-stack-top
expect_status 0 "a sector at the stack's top"
expect_not_in "$WORK/err" "bad-argument" "a sector at the stack's top"
# No erase, but the chips changed: not a declined update.
expect_in "$WORK/err" "the ARM program ended with 0 before any erase, but it changed the flash chips" \
  "a sector at the stack's top"
expect_not_in "$WORK/err" "declined" "a sector at the stack's top"
# The program carries no image to compare with: its damage names a block the chips have.
expect_in "$WORK/err" "(first damaged block: flash 2 block 127)" "a sector at the stack's top"

# A second claim waits on the marker this run set.
hostile claim-twice
expect_status 3 "a claim on its own marker"
expect_in "$WORK/err" "is set (by this run's own earlier claim)" "a claim on its own marker"

# A 2 MiB value fails as on a full registry: the folder stays one the runner reads.
hostile registry-2mib
expect_status 1 "a 2 MiB registry value"
expect_in "$WORK/v/registry.reg" '[HKEY_LOCAL_MACHINE\SOFTWARE\Hostile]' "the key made before it"
expect_not_in "$WORK/v/registry.reg" '"big"' "a 2 MiB registry value"
show_device "$WORK/v"

# 20,000 files opened and never closed: the device's table refuses the rest, the save keeps the
# registry change after them, and the files it could not write are told in a few lines.
hostile open-files
expect_status 0 "files never closed"
expect_in "$WORK/v/registry.reg" '"kept"=dword:00000001' "files never closed"
expect_in "$WORK/err" "the device could not write 19734 more files (10 are named above)" "files never closed"
expect_in "$WORK/err" 'but it changed the registry and 256 files (\NANDFlash\h00000, \NANDFlash\h00001, ' \
  "files never closed"
[ "$(wc -l <"$WORK/err")" -lt 20 ] || fail "files never closed: $(wc -l <"$WORK/err") lines"

# Four mebibytes printed in one call: all of them on the console, a capped transcript in the report.
hostile print-4mib --report "$WORK/print.json"
expect_status 0 "four mebibytes printed"
[ "$(tr -d x <"$WORK/out" | wc -c)" -eq 0 ] && [ "$(wc -c <"$WORK/out")" -eq 4194304 ] ||
  fail "four mebibytes printed: $(wc -c <"$WORK/out") bytes on the console"
expect_in "$WORK/print.json" " bytes of console output left out ...]" "four mebibytes printed"
[ "$(wc -c <"$WORK/print.json")" -lt 2000000 ] || fail "four mebibytes printed: the report holds them all"

# Sleep(1) in a loop, the pauses slept for real, ended by SIGINT as the native run is.
rm -rf "$WORK/v"
cp -a "$WORK/base" "$WORK/v"
timeout -s KILL 60 timeout --preserve-status -s INT 1 "$SIM" run --device "$WORK/v" \
  --program "$HOSTILE" -- sleep-loop >"$WORK/out" 2>"$WORK/err" </dev/null
status=$?
expect_status 3 "a pause in a loop"
expect_in "$WORK/err" "SIGINT ended the updater's process during the run" "a pause in a loop"
echo "ok: hostile programs"
