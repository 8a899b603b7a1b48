# A runner whose embedded image was damaged after it was built refuses to update: status 1,
# the message naming the entry, and the device's parts byte for byte as they were (the history
# has the refusal).
source "$(dirname "$0")/lib.sh"

sim payload --extract "$WORK/entries"
expect_status 0 "payload --extract"
image="$WORK/entries/image.bin"

# Flip one bit of the image inside a copy of the program, halfway into it (where the image's
# bytes are its own, not a header that might stand elsewhere in the program too).
cp "$SIM" "$WORK/damaged-sim"
python3 - "$image" "$WORK/damaged-sim" <<'PY' || fail "the image was not found once in the program"
import sys
image = open(sys.argv[1], "rb").read()
program = bytearray(open(sys.argv[2], "rb").read())
probe = image[len(image) // 2:][:64]
at = program.find(probe)
if at < 0 or program.find(probe, at + 1) >= 0:
    sys.exit(1)
program[at + 10] ^= 0x04
open(sys.argv[2], "wb").write(program)
PY

sim init "$WORK/dev"
expect_status 0 "init"
device_snapshot "$WORK/dev" >"$WORK/before"

"$WORK/damaged-sim" run --no-wait --device "$WORK/dev" -- -s >"$WORK/out" 2>"$WORK/err" </dev/null
status=$?
expect_status 1 "a run of the damaged program"
expect_in "$WORK/out" 'The update program is damaged: FIRMWARE 101 does not match its checksum!!!' \
  "a run of the damaged program"
expect_not_in "$WORK/out" 'Welcome to the utility' "a run of the damaged program"
device_snapshot "$WORK/dev" >"$WORK/after"
cmp -s "$WORK/before" "$WORK/after" || {
  diff "$WORK/before" "$WORK/after" >&2
  fail "the damaged program changed the device folder"
}
[ "$(last_run "$WORK/dev")" = 'refused damaged-program "V1.1" -> "V1.1"' ] ||
  fail "the history of the damaged program's run: $(last_run "$WORK/dev")"

# The sound program on the same device updates it.
sim run --no-wait --device "$WORK/dev" -- -s
expect_status 0 "a run of the sound program"
exit 0
