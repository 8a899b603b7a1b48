# Interactive runs with piped answers. Declining ("n") ends with 0, programs nothing and removes
# the drivers; it runs without --device, so the default ./sim-device is made on the way. Then
# an accepting run that resets the network settings and asks for the reboot program.
source "$(dirname "$0")/lib.sh"

cd "$WORK" || fail "cannot enter $WORK"
printf n | "$SIM" run --no-wait --trace "$WORK/trace" >"$WORK/out" 2>"$WORK/err"
status=$?
expect_status 0 "declined run"
expect_in "$WORK/err" 'made a new device in ./sim-device' "declined run"
expect_in "$WORK/err" 'the update was declined: nothing on the flash chips or in the settings changed' "declined run"
expect_in "$WORK/err" 'on the device: under a second (no flash requests;' "declined run"
question='Continue the process? (y/n)'
[ "$(tail -c ${#question} "$WORK/out")" = "$question" ] ||
  { tail -c 200 "$WORK/out" >&2; fail "declined run: the transcript does not end at the question"; }
# The trace is for people: only that it was written and names the calls is checked here.
expect_in "$WORK/trace" 'ConsoleReadChar' "the trace of the declined run"

show_device sim-device
expect_in "$WORK/show" 'Image: another one: no block holds this payload'"'"'s image' "show after declining"
expect_in "$WORK/show" 'Flash driver left behind: none' "show after declining"

# Confirm; no to the network question (defaults); no to automatic launch; yes to the reboot.
printf 'y\nn\nn\ny\n' | "$SIM" run --no-wait >"$WORK/out" 2>"$WORK/err"
status=$?
expect_status 0 "accepting run"
expect_in "$WORK/err" 'started the reboot program' "accepting run"
expect_not_in "$WORK/err" 'declined' "accepting run"
[ "$(tail -c 17 "$WORK/out")" = 'Reboot now? (Y/N)' ] ||
  { tail -c 200 "$WORK/out" >&2; fail "accepting run: the transcript does not end at the reboot question"; }

show_device sim-device
expect_in "$WORK/show" "Image: this payload's, verified" "show after the accepting run"
expect_in "$WORK/show" '  lan1: DHCP Y (the default: the single line Y)' "show after the defaults"
expect_in "$WORK/show" '    IP address:  192.168.4.127' "show after the defaults"
expect_in "$WORK/show" '  reboot requests:     1' "show after the reboot"
exit 0
