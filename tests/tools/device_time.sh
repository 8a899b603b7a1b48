# The device time comes from the timing model in the state, and --pace plays a run to it.
source "$(dirname "$0")/lib.sh"

sim init "$WORK/dev"
expect_in "$WORK/dev/state" 'time_nor_block_erase_us=700000' "a new device's timing model"
# A board whose blocks erase in 2 s and whose sectors program in 1 ms: an erase for each of the
# image's blocks, a write and a read-back at 30 us for each of its sectors and the 1 s pause;
# for the default image 193 * 2 s + 49226 * (1 ms + 30 us) + 1 s = 437.7 s.
sed -i -e 's/^time_nor_block_erase_us=.*/time_nor_block_erase_us=2000000/' \
       -e 's/^time_nor_sector_write_us=.*/time_nor_sector_write_us=1000/' "$WORK/dev/state"
# Played at 2000 times the device's speed: about 0.2 s for the default image.
sim run --no-wait --pace 2000 --device "$WORK/dev" --report "$WORK/report.json" -- -s
expect_status 0 "paced run"
expect_device_time "$WORK/err" 'about 7 min 18 s' "$IMAGE_BLOCKS block erases," "paced run with an edited model"
micros=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["deviceTime"]["micros"])' "$WORK/report.json")
[ "$micros" = $((IMAGE_BLOCKS * 2000000 + IMAGE_SECTORS * (1000 + 30) + 1000000)) ] ||
  fail "paced run: $micros us on the device, not the edited model's"
show_device "$WORK/dev"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the paced run"
expect_in "$WORK/dev/state" 'time_nor_block_erase_us=2000000' "the edited model after the run"
exit 0
