# The end fault: the updater's process ends after COUNT flash requests, as when its console is
# closed or it is killed. The device keeps running, not restarted, and a plain re-run mends it;
# on a first-release device the claim it held stays, and a re-run under --no-wait stops in the
# wait that the device would never leave.
source "$(dirname "$0")/lib.sh"

# A first-release device whose flash claim is still held: by an ended process, or staged in its
# state. Nothing clears it before a restart, so under --no-wait the run stops in the claim, and
# nothing after it happens.
for held in staged ended; do
  what="the run into the claim held ($held)"
  sim init --legacy "$WORK/old-$held"
  if [ "$held" = ended ]; then
    sim run --no-wait --device "$WORK/old-$held" --fault end:300 -- -s
    expect_status 3 "legacy device ended while erasing"
  else
    sed -i 's/^claim_marker=0$/claim_marker=1/' "$WORK/old-$held/state"
  fi
  cp "$WORK/old-$held/nor1.bin" "$WORK/nor1.before"
  sim run --no-wait --device "$WORK/old-$held" --trace "$WORK/trace" -- -s
  expect_status 3 "$what"
  expect_in "$WORK/err" "fwupdate-sim: the flash claim marker in $WORK/old-$held/state is set" "$what"
  expect_in "$WORK/err" 'the device would wait there until restarted' "$what"
  expect_not_in "$WORK/err" 'not waited for' "$what"
  expect_in "$WORK/err" 'no flash requests' "$what: nothing erased"
  [ "$(tail -n 1 "$WORK/trace")" = 'ControlDevice("NOR1:", CLAIM_FLASH) = 0' ] ||
    { tail -n 3 "$WORK/trace" >&2; fail "$what: calls after the claim"; }
  cmp -s "$WORK/old-$held/nor1.bin" "$WORK/nor1.before" || fail "$what changed flash 1"
  expect_not_in "$WORK/out" 'Erasing' "$what"
  # The ended process had erased blocks: the restart that frees the claim finds no whole image,
  # and only a recovery brings that device back.
  sim restart "$WORK/old-$held"
  recovery=()
  if [ "$held" = ended ]; then
    expect_status 1 "restart of the legacy device ($held)"
    expect_in "$WORK/err" 'the device does not start: its image is damaged' "restart ($held)"
    recovery=(--assume-recovered)
  else
    expect_status 0 "restart of the legacy device ($held)"
  fi
  sim run --no-wait --device "$WORK/old-$held" "${recovery[@]}" -- -s
  expect_status 0 "the run after the restart ($held)"
  expect_in "$WORK/err" 'the flash driver restarted the device' "the run after the restart ($held)"
done

# Ended while programming flash 1 (halfway through the update's requests, which even the largest
# image the updater takes reaches before flash 2), then run again at once, without a restart.
middle=$((UPDATE_REQUESTS / 2))
sim init "$WORK/dev"
sim run --no-wait --device "$WORK/dev" --fault "end:$middle" -- -s
expect_status 3 "ended while programming"
expect_in "$WORK/err" "the updater's process ended after $middle flash requests" "ended while programming"
expect_not_in "$WORK/err" 'power' "ended while programming"
[ "$(grep -c "process ended" "$WORK/err")" -eq 1 ] || fail "ended while programming: not one line"
show_device "$WORK/dev"
expect_in "$WORK/show" "Image: this payload's, damaged" "show after the end"
expect_in "$WORK/show" 'loaded device NOR1:' "show after the end"
expect_in "$WORK/show" 'loaded device NOR2:' "show after the end"
expect_in "$WORK/show" '  hardware restarts:   0' "show after the end"
expect_in "$WORK/show" '  power losses:        0' "show after the end"
sim run --no-wait --device "$WORK/dev" -- -s
expect_status 0 "the re-run after the end, without a restart"
show_device "$WORK/dev"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the re-run"
expect_in "$WORK/show" 'Flash driver left behind: none' "show after the re-run"
exit 0
