# Runs with faults that never heal end with 1 after "Firmware verification failed!!!", and `show`
# tells what the chips then hold.
source "$(dirname "$0")/lib.sh"

# A read-back that keeps coming back with a bit flipped: the chip itself holds the image.
sim init "$WORK/flip"
sim run --no-wait --device "$WORK/flip" --fault flip:1:1536 -- -s
expect_status 1 "run with a flip that never heals"
[ "$(grep -ac 'Flash 1 Verify Error: 1536' "$WORK/out")" -eq 1 ] || fail "flip: one verify error line"
[ "$(tail -n 1 "$WORK/out")" = 'Firmware verification failed!!!' ] ||
  fail "flip: the run does not end with the verification failure"
expect_not_in "$WORK/out" 'Do you want to keep' "flip: no settings dialogue after a failure"
show_device "$WORK/flip"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the flip run"
expect_in "$WORK/show" 'Flash driver left behind: none' "show after the flip run"

# A sector that never takes its bytes, the first of the image's last block: written 8 times,
# then left, and show finds it where the image's bytes first differ from the erased ones.
index=$(((IMAGE_BLOCKS - 1) * SECTORS_PER_BLOCK))
IFS=: read -r chip sector <<<"$(image_sector_place "$index")"
first=$(python3 - "$PAYLOAD_DIR/image.bin" $((index * SECTOR_BYTES)) <<'PY'
import sys
sector = open(sys.argv[1], "rb").read()[int(sys.argv[2]):][:512]
print(next(i for i, b in enumerate(sector) if b != 0xFF))
PY
) || fail "the image's sector $index is erased bytes only"
sim init "$WORK/write"
sim run --no-wait --device "$WORK/write" --trace "$WORK/trace" --fault "write:$chip:$sector" -- -s
expect_status 1 "run with a write that never succeeds"
[ "$(grep -ao "Flash $chip Write Error: $sector" "$WORK/out" | wc -l)" -eq 8 ] || fail "write: 8 write errors"
expect_in "$WORK/out" "Flash $chip Verify Error: $sector" "write: the verify error"
# The trace names the request, its device and sector, and marks the fault that answered it.
[ "$(grep -c "ControlDevice(\"NOR$chip:\", WRITE_SECTOR sector $sector) = 0  <- injected fault" "$WORK/trace")" -eq 8 ] ||
  fail "write: the trace does not mark the 8 failed writes of sector $sector"
expect_in "$WORK/trace" 'ControlDevice("NOR1:", ERASE_BLOCK block 6) = 1' "write: the trace"
show_device "$WORK/write"
offset=$(printf '0x%08X' $((sector * SECTOR_BYTES + first)))
expect_in "$WORK/show" "Image: this payload's, damaged: $((IMAGE_BLOCKS - 1)) of its $IMAGE_BLOCKS blocks intact; it differs first at flash $chip offset $offset" "show after the write run"

# Faults no request can meet are refused before the run, with the range that can; the device
# stays as it was, and its history names each attempt.
sim init "$WORK/reach"
device_snapshot "$WORK/reach" >"$WORK/reach-before"
for fault in erase:1:999 write:2:40000 read:1:0 nand:5 power:0 powerfile:0 end:0; do
  sim run --no-wait --device "$WORK/reach" --fault "$fault" -- -s
  expect_status 2 "run --fault $fault"
  expect_one_error_line "run --fault $fault"
  expect_in "$WORK/err" "fault \"$fault\" cannot strike" "run --fault $fault"
  case $fault in
    nand:*) expect_in "$WORK/err" 'first release' "run --fault $fault on a current device" ;;
    power:0 | powerfile:0 | end:0) expect_in "$WORK/err" 'COUNT is how many' "run --fault $fault" ;;
  esac
done
device_snapshot "$WORK/reach" | cmp -s - "$WORK/reach-before" || fail "a refused fault changed the device"
[ "$(grep -c ' not-run fault-cannot-strike "V1.1" -> "V1.1"$' "$WORK/reach/history")" -eq 7 ] ||
  { cat "$WORK/reach/history" >&2; fail "the history of the refused faults"; }
echo 'an earlier trace' >"$WORK/old-trace"
sim run --no-wait --device "$WORK/reach" --trace "$WORK/old-trace" --fault erase:2:127 -- -s
expect_status 2 "run --fault erase:2:127 with a trace"
[ "$(cat "$WORK/old-trace")" = 'an earlier trace' ] || fail "a refused run emptied the trace file"
sim init --legacy "$WORK/legacy"
sim run --no-wait --device "$WORK/legacy" --fault nand:5:1 -- -s
expect_status 0 "run --fault nand:5:1 on a legacy device"
expect_in "$WORK/out" 'Erase fail at NANDFLASH - block 5' "run --fault nand:5:1 on a legacy device"
exit 0
