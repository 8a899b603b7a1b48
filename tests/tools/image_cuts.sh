# A power cut between the first block erase and a whole image on the chips leaves a device that
# does not start: the run, restart and show say so, and a run refuses it until told that the
# image was restored. A cut before the first erase, or once the image is whole, leaves one that
# starts.
source "$(dirname "$0")/lib.sh"

# FAULTS (comma-separated)  INIT-OPTION  FIRST DAMAGED BLOCK (CHIP:BLOCK, or "-": it starts)
# The update erases the image's blocks from flash 1 block 6 on (for the default image to flash 2
# block 70: 193 requests), then writes and reads back each sector in turn (request 98,645 is the
# last read-back). An erase that fails (erase:1:6:1) changes nothing, and the update goes on to
# the next block. The cuts: halfway through the erases; halfway through flash 1 block 7; 5
# sectors into flash 2 block 3, where the image reaches it; before the last read-back.
in_block7=$(requests_before_sector 1 $((7 * SECTORS_PER_BLOCK + SECTORS_PER_BLOCK / 2)))
on_flash2=
if in_flash2=$(requests_before_sector 2 $((3 * SECTORS_PER_BLOCK + 5))); then
  on_flash2="power:$in_flash2 - 2:3"
else
  echo "the image ends before flash 2 block 3: no cut there"
fi
while read -r fault legacy damaged; do
  [ -n "$fault" ] || continue  # a cut this image has no place for
  [ "$legacy" = - ] && legacy=
  what="cut by $fault${legacy:+ on a legacy device}"
  dev="$WORK/${fault//[:,]/-}$legacy"
  sim init ${legacy:+--legacy} "$dev"
  args=()
  IFS=, read -ra list <<<"$fault"
  for one in "${list[@]}"; do args+=(--fault "$one"); done
  sim run --no-wait --device "$dev" "${args[@]}" -- -s
  expect_status 3 "$what"
  if [ "$damaged" = - ]; then
    expect_not_in "$WORK/err" 'does not start' "$what"
    expect_not_in "$dev/state" 'image_damaged=' "$what: the state"
    sim run --no-wait --device "$dev" -- -s
    expect_status 0 "the run after the $what"
    continue
  fi
  block="first damaged block: flash ${damaged%:*} block ${damaged#*:}"
  expect_in "$WORK/err" "the device does not start: its image is damaged ($block) (status 3)" "$what"
  grep -qx "image_damaged=$damaged" "$dev/state" || fail "$what: the state does not record it"
  show_device "$dev"
  expect_in "$WORK/show" "  the device does not start: its image is damaged ($block)" "show after the $what"

  sim restart "$dev"
  expect_status 1 "restart after the $what"
  expect_in "$WORK/err" "the device does not start: its image is damaged ($block)" "restart after the $what"
  expect_not_in "$WORK/err" 'booted' "restart after the $what"

  # Refused before anything changes, and again: the record is no one-time warning.
  device_snapshot "$dev" >"$WORK/before"
  for attempt in 1 2; do
    sim run --no-wait --device "$dev" -- -s
    expect_status 2 "run $attempt on the device that does not start"
    expect_one_error_line "run $attempt on the device that does not start"
    expect_in "$WORK/err" "the updater could not run on the device in $dev, which does not start" \
      "run $attempt on the device that does not start"
  done
  device_snapshot "$dev" | cmp -s - "$WORK/before" || fail "a refused run changed the device ($what)"
  [ "$(last_run "$dev")" = 'not-run does-not-start "V1.1" -> - (registry "V1.1")' ] ||
    fail "the history of the refused run ($what): $(last_run "$dev")"

  sim run --no-wait --device "$dev" --assume-recovered -- -s
  expect_status 0 "the run after recovery from the $what"
  expect_not_in "$dev/state" 'image_damaged=' "the run after recovery from the $what"
  show_device "$dev"
  expect_in "$WORK/show" "Image: this payload's, verified" "show after recovery from the $what"
done <<CASES
erase:1:6:1,power:1 - -
erase:1:6:1,power:2 - 1:6
power:$((IMAGE_BLOCKS / 2)) - 1:6
power:$in_block7 - 1:7
$on_flash2
power:$((UPDATE_REQUESTS - 1)) - -
powerfile:3 - -
power:$((UPDATE_REQUESTS + 500)) legacy -
CASES

# Chips written back whole by other means (a programmer): the next restart starts the device.
sim init "$WORK/good"
sim run --no-wait --device "$WORK/good" -- -s
expect_status 0 "the run that makes a whole image"
sim init "$WORK/fixed"
sim run --no-wait --device "$WORK/fixed" --fault "power:$in_block7" -- -s
expect_status 3 "the cut to be repaired by hand"
cp "$WORK/good/nor1.bin" "$WORK/good/nor2.bin" "$WORK/fixed/"
sim restart "$WORK/fixed"
expect_status 0 "restart after the chips were written back"
expect_in "$WORK/err" "the device booted this payload's image" "restart after the chips were written back"
sim run --no-wait --device "$WORK/fixed" -- -s
expect_status 0 "the run after the chips were written back"
exit 0
