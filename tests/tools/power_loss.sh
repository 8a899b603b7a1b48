# A power loss in the middle of programming ends the run with 3; the run after the image's
# recovery programs it.
# One between a settings file's removal and the move of its new text into place leaves that text
# beside it, which `show` names; the next run replaces it.
source "$(dirname "$0")/lib.sh"

sim init "$WORK/dev"
expect_status 0 "init"
sim run --no-wait --device "$WORK/dev" --fault power:1000 -- -s
expect_status 3 "run with the power failing"
expect_in "$WORK/err" 'power failed' "run with the power failing"

show_device "$WORK/dev"
expect_in "$WORK/show" '  power losses:        1' "show after the power loss"
expect_in "$WORK/show" "Image: this payload's, damaged" "show after the power loss"

sim run --no-wait --device "$WORK/dev" --assume-recovered -- -s
expect_status 0 "the run after the power loss"
show_device "$WORK/dev"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the second run"
expect_in "$WORK/show" 'Flash driver left behind: none' "show after the second run"

# The file changes: two driver files, their removal, then lan1 written beside, removed, moved.
sim init "$WORK/cut"
sim run --no-wait --device "$WORK/cut" --fault powerfile:6 -- -s
expect_status 3 "run with the power failing before lan1 moves into place"
show_device "$WORK/cut"
expect_in "$WORK/show" '  lan1: missing' "show after the cut before the move"
expect_in "$WORK/show" '  lan1.new: 14 bytes, left by a carry-over that ended before moving it' \
  "show after the cut before the move"
sim run --no-wait --device "$WORK/cut" -- -s
expect_status 0 "the run after the cut before the move"
show_device "$WORK/cut"
expect_not_in "$WORK/show" '  lan1: missing' "show after the run that followed the cut"
expect_not_in "$WORK/show" '.new:' "show after the run that followed the cut"
exit 0
