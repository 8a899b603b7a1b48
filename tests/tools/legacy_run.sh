# A silent run on a device still on the first release formats the NAND flash and is restarted
# by the flash driver; the image is programmed all the same.
source "$(dirname "$0")/lib.sh"

sim init --legacy "$WORK/dev"
expect_status 0 "init --legacy"
show_device "$WORK/dev"
expect_in "$WORK/show" 'Version: V1.0' "show on a legacy device"
expect_in "$WORK/show" '  \windows\fsdcs.dll: missing' "show on a legacy device"

sim run --no-wait --device "$WORK/dev" -- -s
expect_status 0 "legacy run"
expect_in "$WORK/err" 'the flash driver restarted the device' "legacy run"
# The NAND format's 2048 block erases at 2 ms add about 4 s to the update's time.
expect_device_time "$WORK/err" 'about 4 min 27 s' "$UPDATE_COUNTS, 2048 NAND block erases;" "legacy run"
expect_not_in "$WORK/out" 'Reboot now?' "legacy run"

show_device "$WORK/dev"
expect_in "$WORK/show" "Image: this payload's, verified" "show after a legacy run"
expect_in "$WORK/show" '  hardware restarts:   1' "show after a legacy run"
expect_in "$WORK/show" 'NAND flash low-level formatted: yes, 1 time' "show after a legacy run"
expect_in "$WORK/show" '  \fsdcs.dll: present' "show after a legacy run"
# The format emptied \NANDFlash, and the legacy end writes no settings.
expect_in "$WORK/show" '  lan1: missing' "show after a legacy run"

# The restart booted the new image: the registry has its version, so the next run is an update
# of a current device, with no second NAND format.
expect_in "$WORK/err" "the device booted this payload's image: \"ModelName\" \"$PAYLOAD_MODEL\", \"Version\" \"$PAYLOAD_VERSION\"" "legacy run"
expect_in "$WORK/show" "Version: $PAYLOAD_VERSION" "show after a legacy run"
sim run --no-wait --device "$WORK/dev" -- -s
expect_status 0 "the run after the legacy run"
expect_not_in "$WORK/out" 'Low level format NANDFLASH' "the run after the legacy run"
expect_in "$WORK/out" 'Reboot now?' "the run after the legacy run"
show_device "$WORK/dev"
expect_in "$WORK/show" 'NAND flash low-level formatted: yes, 1 time' "show after the second run"
exit 0
