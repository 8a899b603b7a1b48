# A power loss in the middle of programming ends the run with 3; the next run programs the image.
source "$(dirname "$0")/lib.sh"

sim init "$WORK/dev"
expect_status 0 "init"
sim run --no-wait --device "$WORK/dev" --fault power:1000 -- -s
expect_status 3 "run with the power failing"
expect_in "$WORK/err" 'power failed' "run with the power failing"

show_device "$WORK/dev"
expect_in "$WORK/show" '  power losses:        1' "show after the power loss"
expect_in "$WORK/show" "Image: this payload's, damaged" "show after the power loss"

sim run --no-wait --device "$WORK/dev" -- -s
expect_status 0 "the run after the power loss"
show_device "$WORK/dev"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the second run"
expect_in "$WORK/show" 'Flash driver left behind: none' "show after the second run"
exit 0
