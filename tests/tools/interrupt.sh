# An interrupt or termination signal during a run ends the updater's process, which is no power
# cut: status 3, one line saying so, and the device saved as the process left it (its flash
# drivers loaded, nothing restarted). A signal after the update's last step changes nothing.
source "$(dirname "$0")/lib.sh"

# A signal during the runner's own save, after the update's last step (raised there by the
# test knob, so that it falls at that moment every time): the save completes, the status is the
# updater's, and the line says the signal came late.
for signal in INT TERM; do
  sim init "$WORK/late-$signal"
  FWUPDATE_SIM_TEST_SIGNAL="$signal@save" \
    "$SIM" run --no-wait --device "$WORK/late-$signal" -- -s >"$WORK/out" 2>"$WORK/err" </dev/null
  status=$?
  expect_status 0 "SIG$signal at the save"
  expect_in "$WORK/err" "SIG$signal came after the update had ended" "SIG$signal at the save"
  expect_not_in "$WORK/err" 'power' "SIG$signal at the save"
  show_device "$WORK/late-$signal"
  expect_in "$WORK/show" "Image: this payload's, verified" "show after SIG$signal at the save"
  expect_in "$WORK/show" 'Flash driver left behind: none' "show after SIG$signal at the save"
  expect_in "$WORK/show" '  power losses:        0' "show after SIG$signal at the save"
done

# While programming: a run paced to the device's own speed takes minutes.
sim init "$WORK/dev"
"$SIM" run --pace 1 --device "$WORK/dev" -- -s >"$WORK/out" 2>"$WORK/err" </dev/null &
pid=$!
sleep 1.5
kill -INT "$pid"
wait "$pid"
status=$?
expect_status 3 "run interrupted while erasing"
expect_in "$WORK/err" "SIGINT ended the updater's process during the run" "run interrupted while erasing"
expect_not_in "$WORK/err" 'power' "run interrupted while erasing"
expect_in "$WORK/err" 'on the device: about ' "run interrupted while erasing"
show_device "$WORK/dev"
expect_in "$WORK/show" '  power losses:        0' "show after the interrupt"
expect_in "$WORK/show" '  hardware restarts:   0' "show after the interrupt"
expect_in "$WORK/show" 'blocks erased' "show after the interrupt: the erase had begun"
# The device did not restart: the drivers the ended process loaded are still loaded.
expect_in "$WORK/show" 'loaded device NOR1:' "show after the interrupt"
expect_in "$WORK/show" 'loaded device NOR2:' "show after the interrupt"
sim run --no-wait --device "$WORK/dev" -- -s
expect_status 0 "the run after the interrupt"
show_device "$WORK/dev"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the run after the interrupt"

# While the updater waits for an answer: the read returns and the run ends at once.
mkfifo "$WORK/answers"
exec 3<>"$WORK/answers"  # held open: the question waits for ever
"$SIM" run --no-wait --device "$WORK/dev" <"$WORK/answers" >"$WORK/out" 2>"$WORK/err" &
pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid"
status=$?
exec 3>&-
expect_status 3 "run terminated at the confirmation"
expect_in "$WORK/err" "SIGTERM ended the updater's process during the run" "run terminated at the confirmation"
expect_not_in "$WORK/err" 'declined' "run terminated at the confirmation"
show_device "$WORK/dev"
expect_in "$WORK/show" '  power losses:        0' "show after the termination"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the termination"

exit 0
