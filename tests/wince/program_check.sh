# fwupdate-sim inspect on the built program: RUNNER PROGRAM PAYLOAD-DIR. The four entries listed
# with the payload files' sizes and CRC-32s and status 0, as JSON the runner's own payload's
# records; a copy with one byte of the image flipped ends 1 and names that entry; a copy cut
# short is no program (2).
set -u
runner=$1
exe=$2
payload=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
crc32() { python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"; }

"$runner" inspect "$exe" >"$work/out" 2>"$work/err"
status=$?
cat "$work/out"
[ "$status" -eq 0 ] || fail "inspect of the built program ended $status: $(cat "$work/err")"
# The model and version line is the one the runner prints of its own payload, the same files.
"$runner" payload | head -n 1 | cmp -s - <(head -n 1 "$work/out") ||
  fail "inspect's model and version differ from the runner's own payload's"
for row in "FIRMWARE 101 image.bin" "FIRMWARE 105 description.reg" "DRIVER 102 norfmd.dll" \
           "DRIVER 106 fsdcs.dll"; do
  set -- $row
  want="$1 $2 $(stat -c %s "$payload/$3") crc32 $(crc32 "$payload/$3") actual $(crc32 "$payload/$3")"
  grep -qx "$want" <(tr -s ' ' <"$work/out") || fail "inspect lists no \"$want\""
done

"$runner" inspect --json "$exe" | cmp -s - <("$runner" payload --json) ||
  fail "inspect --json of the built program differs from the runner's payload --json"

# One byte in the middle of the image, found where the file holds it.
python3 - "$exe" "$payload/image.bin" "$work/flipped.exe" "$work/cut.exe" <<'PY' || fail "cannot make the damaged copies"
import sys
program = bytearray(open(sys.argv[1], "rb").read())
image = open(sys.argv[2], "rb").read()
at = program.find(image)
assert at >= 0, "the image's bytes are not in the program"
flipped = bytearray(program)
flipped[at + len(image) // 2] ^= 0x01
open(sys.argv[3], "wb").write(flipped)
open(sys.argv[4], "wb").write(program[: at + len(image) // 2])
PY
"$runner" inspect "$work/flipped.exe" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "inspect of a program with a flipped image byte ended $status"
grep -q '^FIRMWARE  101 .* DIFFERS$' "$work/out" || fail "the flipped entry is not named: $(cat "$work/out")"
[ "$(grep -c DIFFERS "$work/out")" -eq 1 ] || fail "more than the image said to differ: $(cat "$work/out")"
"$runner" inspect --json "$work/flipped.exe" >"$work/out" 2>"$work/err"
python3 -c 'import json, sys; print(" ".join("%s-%d-%s" % (e["type"], e["id"], e["matches"]) for e in json.load(open(sys.argv[1]))["entries"]))' \
  "$work/out" | grep -qx 'FIRMWARE-101-False FIRMWARE-105-True DRIVER-102-True DRIVER-106-True' ||
  fail "inspect --json does not name the flipped entry alone: $(cat "$work/out")"
"$runner" inspect "$work/cut.exe" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 2 ] || fail "inspect of a program cut short ended $status"
echo "inspect: the built program's four entries match; a flipped image byte ends 1, a cut file 2"
