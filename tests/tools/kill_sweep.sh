# The runner killed outright (SIGKILL) anywhere in a run: show never says that a device whose
# chips the run left without a whole image will start, and the next run goes ahead and mends it.
# A killed save's new files are removed by that next run, and show names them until then.
source "$(dirname "$0")/lib.sh"

# starts, verified, running and the chips' word from show --json, on one line.
facts() {
  "$SIM" show --json "$WORK/dev" | python3 -c '
import json, sys
d = json.load(sys.stdin)[0]
print(d["starts"], d["verified"], d["running"], d["chips"])'
}

sim init "$WORK/dev"
expect_status 0 "init"
# A silent run takes some tens of milliseconds here: kills from its start to past its end, a few
# while the chips are erased and programmed. How far each got does not matter, only what show
# says. Then the same for runs that a power cut ends, whose kill may come during the save after
# the cut (the device then restarted, so not running).
for fault in "" power:20000; do
  for delay in 0 0.004 0.008 0.012 0.016 0.02 0.025 0.03 0.035 0.04 0.05 0.06 0.08 0.1; do
    before=$(cat "$WORK/dev/nor1.bin" "$WORK/dev/nor2.bin" | md5sum)
    # shellcheck disable=SC2086 # no fault is no word
    "$SIM" run --device "$WORK/dev" --no-wait --assume-recovered ${fault:+--fault $fault} -- -s \
      >/dev/null 2>&1 &
    runner=$!
    sleep "$delay"
    kill -KILL "$runner" 2>/dev/null
    wait "$runner" 2>/dev/null
    read -r starts verified running chips <<<"$(facts)"
    what="${fault:-a plain run} killed after ${delay}s"
    if [ -z "$fault" ] && [ "$running" != True ]; then
      fail "$what: show says the device is not running (a kill is no restart)"
    fi
    # An image the run changed and did not verify is no image a device starts from.
    changed=$([ "$(cat "$WORK/dev/nor1.bin" "$WORK/dev/nor2.bin" | md5sum)" = "$before" ] || echo y)
    if [ "$starts" = True ] && [ "$verified" != True ] && [ -n "$changed" ]; then
      fail "$what: show says a device whose chips the run changed ($chips) will start"
    fi
  done
done
sim run --device "$WORK/dev" --no-wait --assume-recovered -- -s
expect_status 0 "a run after the kills"
[ "$(facts)" = "True True True payload" ] || fail "after the kills and a run: $(facts)"

# New files a save left: named by show, removed by the next run; a name not of that form stays.
printf 'x' >"$WORK/dev/state.0123abcd.new"
printf 'x' >"$WORK/dev/history.89abcdef.new"
printf 'x' >"$WORK/dev/state.notours.new"
sim show "$WORK/dev"
expect_status 0 "show with leftovers"
expect_in "$WORK/out" "state.0123abcd.new: a new file of a save that was killed" "show with leftovers"
expect_in "$WORK/out" "history.89abcdef.new: a new file of a save that was killed" "show with leftovers"
expect_not_in "$WORK/out" "state.notours.new" "show with leftovers"
sim run --device "$WORK/dev" --no-wait -- -s
expect_status 0 "a run over leftovers"
[ ! -e "$WORK/dev/state.0123abcd.new" ] && [ ! -e "$WORK/dev/history.89abcdef.new" ] ||
  fail "the run left a killed save's new files"
[ -e "$WORK/dev/state.notours.new" ] || fail "the run removed a file not of a save's"
