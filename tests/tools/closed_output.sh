# Output to a closed pipe is dropped: the run goes on to its end and saves the device.
source "$(dirname "$0")/lib.sh"

sim init "$WORK/dev"
expect_status 0 "init"
# The reader is gone before the run starts, so every console write meets a closed pipe.
{ sleep 0.5; "$SIM" run --no-wait --device "$WORK/dev" -- -s 2>"$WORK/err" </dev/null; echo $? >"$WORK/status"; } | true
status=$(cat "$WORK/status")
expect_status 0 "run into a closed pipe"
show_device "$WORK/dev"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the run into a closed pipe"
expect_in "$WORK/show" 'Flash driver left behind: none' "show after the run into a closed pipe"
expect_in "$WORK/show" '    DHCP:        Y' "show: the settings were saved after the run into a closed pipe"

# As a person types it: the first lines read, the rest of the run unread.
sim init "$WORK/head"
"$SIM" run --no-wait --device "$WORK/head" -- -s 2>"$WORK/err" </dev/null | head -n 3 >"$WORK/out"
status=${PIPESTATUS[0]}
expect_status 0 "run | head -n 3"
[ "$(wc -l <"$WORK/out")" -eq 3 ] || fail "run | head -n 3: not three lines"
show_device "$WORK/head"
expect_in "$WORK/show" "Image: this payload's, verified" "show after run | head -n 3"
exit 0
