#!/usr/bin/env bash
# run --program: the shipped ARM program updates a fresh device as the native updater does, and
# what the device would not forgive (an unaligned load planted at its entry, a call the runner
# does not answer, a file that is no such program) stops the run with its line and status 2.
# bash arm_program.sh FWUPDATE-SIM ARM-PROGRAM
source "$(dirname "$0")/lib.sh"
ARM=${2:-}

need_arm_program "$ARM"
if ! runs_arm_programs; then
  # Said before anything is touched: no device folder is made.
  sim run --device "$WORK/probe" --program "$ARM" --no-wait -- -s
  expect_status 2 "a runner without the CPU"
  expect_one_error_line "a runner without the CPU"
  [ ! -e "$WORK/probe" ] || fail "a runner without the CPU made the device folder"
fi
skip_without_cpu
# The run is compared with the native one, and show checks the chips against the runner's own
# payload.
need_same_payload "$ARM"

# The whole update, from the file as it ships.
"$SIM" init "$WORK/dev" >/dev/null 2>&1 || fail "init"
cp -a "$WORK/dev" "$WORK/native"
sim run --device "$WORK/dev" --program "$ARM" --no-wait --report "$WORK/r.json" -- -s
expect_status 0 "the ARM program's update"
cp "$WORK/out" "$WORK/arm.out"
sim run --device "$WORK/native" --no-wait -- -s
cmp -s "$WORK/out" "$WORK/arm.out" || { diff "$WORK/out" "$WORK/arm.out" >&2; fail "the transcripts differ"; }
show_device "$WORK/dev"
expect_in "$WORK/show" "Image: this payload's, verified" "the ARM program's update"
expect_in "$WORK/r.json" '"outcome":"updated"' "the report"
grep -qE '"cpu":\{"instructions":[1-9][0-9]*,"alignmentChecked":true\}' "$WORK/r.json" ||
  fail "the report has no instruction count or does not say the alignment was checked"
# The report names the program that ran, by the path given and its bytes, and the checks that
# were on. CHECKS: "alignment testBuild" as true or false; MESSAGE: null, or "said" for the
# runner's line on stderr.
expect_program_report() {  # REPORT PROGRAM CHECKS MESSAGE WHAT
  python3 - "$@" "$PAYLOAD_VERSION" <<'PY' || fail "$5: the report's program, checks or message"
import json, sys, zlib
report_file, program, checks, message, what, version = sys.argv[1:]
report = json.load(open(report_file))
crc = "%08x" % zlib.crc32(open(program, "rb").read())
expected = {"path": program, "crc32": crc, "payloadVersion": version}
assert report["program"] == expected, (report["program"], expected)
alignment, test_build = (word == "true" for word in checks.split())
assert report["checks"] == {"alignment": alignment, "testBuild": test_build,
                            "assumeRecovered": False}, report["checks"]
assert (report["message"] is None) == (message == "null"), report["message"]
PY
  [ "$4" = null ] || expect_in "$WORK/err" "fwupdate-sim: $(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["message"])' "$1")" "$5"
}
expect_program_report "$WORK/r.json" "$ARM" "true false" null "the ARM program's update"
# An argument text longer than the old 32,767-unit cut reaches the program whole: its -s at the
# end makes the run silent on both sides, whatever the input says.
long_text="$(printf '%32766s' '')-s"
for side in native arm; do
  rm -rf "$WORK/long-$side"
  "$SIM" init "$WORK/long-$side" >/dev/null 2>&1 || fail "init"
  program=()
  [ "$side" = arm ] && program=(--program "$ARM")
  printf 'yNNN' | "$SIM" run --device "$WORK/long-$side" "${program[@]}" --no-wait -- "$long_text" \
    >"$WORK/long-$side.out" 2>"$WORK/long-$side.err"
  status=$?
  expect_status 0 "the long argument text ($side)"
done
expect_in "$WORK/long-arm.out" "Reboot now? (Y/N)N" "the long argument text"
cmp -s "$WORK/long-native.out" "$WORK/long-arm.out" ||
  { diff "$WORK/long-native.out" "$WORK/long-arm.out" >&2; fail "the long argument text: the transcripts differ"; }

# Copies of the program, each with one thing the device would not forgive. The link map goes
# along, so the fault is named by its function.
patched() {  # NAME: a copy of the program beside its map, in $WORK/NAME.exe
  cp "$ARM" "$WORK/$1.exe"
  [ -f "${ARM%.exe}.map" ] && cp "${ARM%.exe}.map" "$WORK/$1.map"
}
fresh_device() {
  rm -rf "$WORK/victim" "$WORK/victim.before"
  "$SIM" init "$WORK/victim" >/dev/null 2>&1 || fail "init"
  cp -a "$WORK/victim" "$WORK/victim.before"
}
unchanged() {  # WHAT: the device is byte for byte what it was before the run
  diff -r "$WORK/victim.before" "$WORK/victim" >/dev/null || fail "$1: the device folder changed"
}

# ldr r0, [r0, #1] at the entry: r0 is the image base, so the word is one byte off. Checked by
# default.
patched unaligned
python3 "$(dirname "$0")/pe_patch.py" "$WORK/unaligned.exe" entry E5900001 || fail "patching the entry"
fresh_device
sim run --device "$WORK/victim" --program "$WORK/unaligned.exe" --no-wait \
  --report "$WORK/fault.json" -- -s
expect_status 2 "an unaligned load"
expect_in "$WORK/err" "the ARM program stopped at 0x00011000" "an unaligned load"
expect_in "$WORK/err" "an unaligned 4-byte read of 0x00010001" "an unaligned load"
expect_in "$WORK/err" "(unaligned-access, status 2)" "an unaligned load"
if [ -f "$WORK/unaligned.map" ]; then expect_in "$WORK/err" "(WinMainCRTStartup+0x0)" "the function"; fi
expect_in "$WORK/fault.json" '"outcome":"program-fault","reason":"unaligned-access"' "the report"
expect_in "$WORK/fault.json" '"pc":"0x00011000"' "the report"
expect_program_report "$WORK/fault.json" "$WORK/unaligned.exe" "true false" said "an unaligned load"

# Without the check the CPU hands the program a word the device would never read, and says so.
fresh_device
sim run --device "$WORK/victim" --program "$WORK/unaligned.exe" --no-check-alignment --no-wait \
  --report "$WORK/unchecked.json" -- -s
expect_in "$WORK/err" "alignment unchecked (--no-check-alignment)" "an unchecked run"
expect_in "$WORK/unchecked.json" '"alignmentChecked":false' "an unchecked run's report"
expect_program_report "$WORK/unchecked.json" "$WORK/unaligned.exe" "false false" said "an unchecked run"

# More at the entry, each stopped on its instruction: the CPU's id read from coprocessor 15, the
# performance unit's control from coprocessor 14 (user mode may use neither), a doubleword at 4
# mod 8 (r0, the image base, plus 4).
for copy in "mrc15 EE100F10 undefined-instruction" "mrc14 EE100E10 undefined-instruction" \
  "ldrd E1C040D4 unaligned-access"; do
  read -r name word reason <<<"$copy"
  patched "$name"
  python3 "$(dirname "$0")/pe_patch.py" "$WORK/$name.exe" entry "$word" || fail "patching $name"
  fresh_device
  sim run --device "$WORK/victim" --program "$WORK/$name.exe" --no-wait -- -s
  expect_status 2 "$name"
  expect_in "$WORK/err" "the ARM program stopped at 0x00011000" "$name"
  expect_in "$WORK/err" "($reason, status 2)" "$name"
done

# fwrite, the console's call, renamed to one that CE exports but the runner does not answer.
patched unanswered
python3 "$(dirname "$0")/pe_patch.py" "$WORK/unanswered.exe" import fwrite wcstok || fail "patching fwrite"
fresh_device
sim run --device "$WORK/victim" --program "$WORK/unanswered.exe" --no-wait -- -s
expect_status 2 "an unanswered import"
expect_in "$WORK/err" "the program called wcstok from COREDLL.dll, which the runner does not answer" \
  "an unanswered import"
expect_in "$WORK/err" "; not a fault of the program: the device was saved as it left it (unanswered-import, status 2)" \
  "an unanswered import is the runner's"

# Files the CE loader would not start: each refused in one line before the device is touched.
head -c 4096 "$ARM" >"$WORK/truncated.exe"
printf 'MZ' >"$WORK/tiny.exe"
cp "$ARM" "$WORK/outside.exe"
python3 "$(dirname "$0")/pe_patch.py" "$WORK/outside.exe" import Sleep SleeQ || fail "patching Sleep"
for bad in truncated tiny outside; do
  fresh_device
  sim run --device "$WORK/victim" --program "$WORK/$bad.exe" --no-wait --report "$WORK/bad.json" -- -s
  expect_status 2 "$bad"
  expect_one_error_line "$bad"
  unchanged "$bad"
  # Its report has the line's words, and names the file that was refused, unread as a program.
  python3 - "$WORK/bad.json" "$WORK/$bad.exe" "$WORK/err" <<'PY' || fail "$bad: the report"
import json, sys
report = json.load(open(sys.argv[1]))
line = open(sys.argv[3]).read()
assert (report["outcome"], report["reason"]) == ("not-run", "runner-error"), report
assert line == "fwupdate-sim: " + report["message"] + "\n", (line, report["message"])
assert report["program"] == {"path": sys.argv[2], "crc32": None, "payloadVersion": None}, report
PY
done
expect_in "$WORK/err" '"SleeQ"' "an import outside the list"

# An image base off a page boundary is found by the check too: the device folder is never made.
cp "$ARM" "$WORK/offpage.exe"
python3 -c 'import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", d, 0x3C)[0]
struct.pack_into("<I", d, pe + 24 + 28, 0x10800)
open(sys.argv[1], "wb").write(d)' "$WORK/offpage.exe" || fail "patching the image base"
sim run --device "$WORK/never" --program "$WORK/offpage.exe" --no-wait -- -s
expect_status 2 "an image base off a page boundary"
expect_one_error_line "an image base off a page boundary"
expect_in "$WORK/err" "has its image base 0x10800 off a page boundary" "an image base off a page boundary"
[ ! -e "$WORK/never" ] || fail "an image base off a page boundary: the device folder was made"

# bx lr at the entry: the process ends at once with r0, the image base 0x10000, as its exit code.
# Its low byte is 0, so passed on as the runner's status it would read as success.
patched returns
python3 "$(dirname "$0")/pe_patch.py" "$WORK/returns.exe" entry E12FFF1E || fail "patching the entry"
fresh_device
sim run --device "$WORK/victim" --program "$WORK/returns.exe" --no-wait --report "$WORK/exit.json" -- -s
expect_status 2 "an exit code that is no status of the updater's"
expect_in "$WORK/err" "the ARM program's process ended with exit code 65536, which is none of the updater's statuses (0, 1): status 2" "the exit code"
expect_in "$WORK/exit.json" '"exitCode":65536' "the report"
for part in nor1.bin nor2.bin registry.reg; do
  cmp -s "$WORK/victim.before/$part" "$WORK/victim/$part" || fail "an exit at the entry: $part changed"
done

# A loop that makes no call (b . at the entry) ends at the signal, as the native updater's process
# does: its line and status 3, the device saved. KILL after a minute makes a hang a failure.
patched loop
python3 "$(dirname "$0")/pe_patch.py" "$WORK/loop.exe" entry EAFFFFFE || fail "patching the entry"
for signal in INT TERM HUP; do
  fresh_device
  timeout -s KILL 60 timeout --preserve-status -s "$signal" 1 "$SIM" run --device "$WORK/victim" \
    --program "$WORK/loop.exe" --no-wait -- -s >"$WORK/out" 2>"$WORK/err" </dev/null
  status=$?
  expect_status 3 "SIG$signal in a loop"
  expect_in "$WORK/err" "SIG$signal ended the updater's process during the run" "SIG$signal in a loop"
  for part in nor1.bin nor2.bin registry.reg; do
    cmp -s "$WORK/victim.before/$part" "$WORK/victim/$part" || fail "SIG$signal in a loop: $part changed"
  done
done
echo "ok: run --program"
