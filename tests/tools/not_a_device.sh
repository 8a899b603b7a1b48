# show and run on folders that are not devices: one clear line on stderr and status 2.
source "$(dirname "$0")/lib.sh"

mkdir -p "$WORK/empty" "$WORK/broken"
sim init "$WORK/broken"
expect_status 0 "init"
truncate -s 1000 "$WORK/broken/nor2.bin"

for dir in "$WORK/empty" "$WORK/missing" "$WORK/broken"; do
  sim show "$dir"
  expect_status 2 "show $dir"
  expect_one_error_line "show $dir"
  sim run --no-wait --device "$dir" -- -s
  expect_status 2 "run on $dir"
  expect_one_error_line "run on $dir"
done
expect_in "$WORK/err" 'nor2.bin' "run on a device with a short chip"
exit 0
