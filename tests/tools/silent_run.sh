# A silent run on a new device programs the image, keeps the settings and ends with status 0.
source "$(dirname "$0")/lib.sh"

sim init "$WORK/dev"
expect_status 0 "init"
sim run --no-wait --device "$WORK/dev" -- -s
expect_status 0 "silent run"
# The runner says only how long the device would take: a block erase at 0.7 s for each of the
# image's blocks, a sector write and read at 2560 and 30 us for each of its sectors, and the
# updater's pauses, by the default model.
[ "$(wc -l <"$WORK/err")" -eq 1 ] || { cat "$WORK/err" >&2; fail "silent run: not one stderr line"; }
expect_in "$WORK/err" 'fwupdate-sim: on the device: ' "silent run"
expect_device_time "$WORK/err" 'about 4 min 24 s' "$UPDATE_COUNTS, 1 s of pauses;" "silent run"

printf '%s\n' \
  'Do you want to keep the current network settings on the next boot (Y/N)?Y' \
  'Do you want to keep the current automatic launch settings.(Y/N)?Y' \
  'Reboot now? (Y/N)N' >"$WORK/expected"
tail -n 3 "$WORK/out" | cmp -s - "$WORK/expected" || {
  tail -n 3 "$WORK/out" | od -c | tail -n 12 >&2
  fail "silent run: the transcript does not end with the three silent answers"
}
expect_in "$WORK/out" 'Update Complete...' "silent run"

show_device "$WORK/dev"
expect_in "$WORK/show" "Image: this payload's, verified" "show after a silent run"
expect_in "$WORK/show" 'Flash driver left behind: none' "show after a silent run"
expect_in "$WORK/show" '  \windows\fsdcs.dll: present' "show after a silent run"
expect_in "$WORK/show" '  reboot requests:     0' "show after a silent run"
# The settings just saved decode; none is missing or refused.
! grep -qE '^  (lan[123]|autolaunch): (missing|not valid|empty)' "$WORK/show" ||
  { cat "$WORK/show" >&2; fail "show: a settings file just saved is missing or refused"; }
expect_in "$WORK/show" '    IP address:  ' "show after a silent run"
# Where the image lies: the reserved blocks of flash 1, then image to its end, on into flash 2;
# the blocks past it keep the older image a new device holds.
image=$((IMAGE_BLOCKS < 58 ? IMAGE_BLOCKS : 58))
grep -qE "^  flash 1  block    0  #{6}={$image}o{$((58 - image))}\$" "$WORK/show" ||
  { cat "$WORK/show" >&2; fail "show: flash 1's map is not 6 reserved and $image image blocks"; }
exit 0
