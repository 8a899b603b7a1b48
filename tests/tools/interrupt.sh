# An interrupt or termination signal during a run is a power cut: status 3, the power-cut line,
# and the device saved as it comes up after one.
source "$(dirname "$0")/lib.sh"

# While programming: a run paced to the device's own speed takes minutes.
sim init "$WORK/dev"
"$SIM" run --pace 1 --device "$WORK/dev" -- -s >"$WORK/out" 2>"$WORK/err" </dev/null &
pid=$!
sleep 1.5
kill -INT "$pid"
wait "$pid"
status=$?
expect_status 3 "run interrupted while erasing"
expect_in "$WORK/err" 'interrupted: the run ended as a power cut' "run interrupted while erasing"
expect_in "$WORK/err" 'the power failed during the run' "run interrupted while erasing"
expect_in "$WORK/err" 'on the device: about ' "run interrupted while erasing"
show_device "$WORK/dev"
expect_in "$WORK/show" '  power losses:        1' "show after the interrupt"
expect_in "$WORK/show" 'blocks erased' "show after the interrupt: the erase had begun"
# As after a power cut, the device comes up without the drivers loaded, and runs again once its
# image, damaged by the cut while erasing, is restored.
expect_not_in "$WORK/show" 'loaded device' "show after the interrupt"
sim run --no-wait --device "$WORK/dev" --assume-recovered -- -s
expect_status 0 "the run after the interrupt"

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
expect_in "$WORK/err" 'the power failed during the run' "run terminated at the confirmation"
show_device "$WORK/dev"
expect_in "$WORK/show" '  power losses:        2' "show after the termination"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the termination"
exit 0
