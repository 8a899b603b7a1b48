# restart: what a restart does to a device, and the first boot of the image on its chips.
source "$(dirname "$0")/lib.sh"

# A device on another image: the restart clears the claim marker, brings the boot devices back
# and counts itself; the registry keeps its version.
sim init "$WORK/dev"
sed -i 's/"Version"="V1.1"/"Version"="V0.9"/' "$WORK/dev/registry.reg"
sed -i 's/^claim_marker=0$/claim_marker=1/' "$WORK/dev/state"
echo 'loaded_device=NOR1: handle=4200 index=1 prefix=NOR key=Drivers\BuiltIn\NORFMD1' >>"$WORK/dev/state"
sim restart "$WORK/dev"
expect_status 0 "restart"
expect_in "$WORK/err" "restarted the device in $WORK/dev (restart 1)" "restart"
expect_in "$WORK/err" "do not hold this payload's image" "restart"
grep -qx 'claim_marker=0' "$WORK/dev/state" || fail "restart: the claim marker is still set"
expect_not_in "$WORK/dev/state" 'loaded_device=NOR1:' "restart: the driver's device is still loaded"
show_device "$WORK/dev"
expect_in "$WORK/show" 'Version: V0.9' "show after a restart on another image"
expect_in "$WORK/show" '  hardware restarts:   1' "show after a restart"

# An update without the reboot: the device still runs its old firmware until it restarts.
printf 'yNNN' >"$WORK/answers"
"$SIM" run --no-wait --device "$WORK/dev" <"$WORK/answers" >"$WORK/out" 2>"$WORK/err"
status=$?
expect_status 0 "run without the reboot"
expect_not_in "$WORK/err" 'booted' "run without the reboot"
show_device "$WORK/dev"
expect_in "$WORK/show" 'Version: V0.9' "show after the run without the reboot"
sim restart "$WORK/dev"
expect_status 0 "restart after the update"
expect_in "$WORK/err" "\"Version\" \"$PAYLOAD_VERSION\" in the registry" "restart after the update"
show_device "$WORK/dev"
expect_in "$WORK/show" "Version: $PAYLOAD_VERSION" "show after the restart"
expect_in "$WORK/show" '  hardware restarts:   2' "show after the second restart"

sim restart "$WORK/nothing"
expect_status 2 "restart of no device"
expect_one_error_line "restart of no device"
exit 0
