# One run at a time on a device folder: while a run holds it, a second run, a restart and a show
# are refused at once, naming the holder; a holder that was killed blocks nothing.
source "$(dirname "$0")/lib.sh"

sim init "$WORK/dev"
expect_status 0 "init"
command -v flock >/dev/null || { echo "skipped: no flock(1) to hold the lock with"; exit 77; }

# Waits (as a guard only) until FILE holds TEXT.
await() {  # FILE TEXT WHAT
  for _ in $(seq 600); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "$3: no '$2' in $1"
}

# Every command that uses the device, refused while PID holds it: the chips stay as they were.
expect_refused_while_held() {  # PID WHO
  before=$(md5sum "$WORK/dev/nor1.bin" "$WORK/dev/nor2.bin" "$WORK/dev/state")
  for command in "run --no-wait --device $WORK/dev" "restart $WORK/dev" "show $WORK/dev"; do
    # shellcheck disable=SC2086 # the command's words
    sim $command
    expect_status 2 "$command while $2 holds the device"
    expect_one_error_line "$command while $2 holds the device"
    expect_in "$WORK/err" "the device is in use by another run (process $1)" "$command while $2 holds it"
  done
  [ "$(md5sum "$WORK/dev/nor1.bin" "$WORK/dev/nor2.bin" "$WORK/dev/state")" = "$before" ] ||
    fail "a refused command changed the device held by $2"
}

# A run kept waiting at its first question.
mkfifo "$WORK/answers"
"$SIM" run --no-wait --device "$WORK/dev" <"$WORK/answers" >"$WORK/first.out" 2>"$WORK/first.err" &
first=$!
exec 3>"$WORK/answers"
await "$WORK/first.out" 'Continue the process? (y/n)' "the first run"
expect_refused_while_held "$first" "a waiting run"
# It goes on unharmed, and so do the runs after it.
printf 'y\nn\nn\nn\n' >&3
exec 3>&-
wait "$first" || { cat "$WORK/first.err" >&2; fail "the first run did not end with 0"; }
show_device "$WORK/dev"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the first run"

# Another program holding the lock file (flock(1), as an operator's script might).
flock "$WORK/dev/lock" cat "$WORK/answers" &
holder=$!
exec 3>"$WORK/answers"
await /proc/locks " $holder " "flock(1)"
expect_refused_while_held "$holder" "flock(1)"
# Over a fleet the held folder is a row of its own, and the others are shown.
sim init "$WORK/free"
sim show "$WORK/dev" "$WORK/free"
expect_status 2 "show over a fleet with a held folder"
grep -q "^$WORK/dev .*IN USE: the device is in use by another run (process $holder)\$" "$WORK/out" ||
  { cat "$WORK/out" >&2; fail "the held folder's row"; }
grep -q "^$WORK/free .* never " "$WORK/out" || { cat "$WORK/out" >&2; fail "the free folder's row"; }
sim show --json "$WORK/dev" "$WORK/free"
expect_in "$WORK/out" "{\"folder\":\"$WORK/dev\",\"inUse\":true,\"error\":\"the device is in use by another run (process $holder)\"}" "show --json with a held folder"
exec 3>&-
wait "$holder"

# A run killed while waiting leaves its lock to die with it.
"$SIM" run --no-wait --device "$WORK/dev" <"$WORK/answers" >"$WORK/first.out" 2>/dev/null &
first=$!
exec 3>"$WORK/answers"
await "$WORK/first.out" 'Continue the process? (y/n)' "the run to be killed"
kill -KILL "$first"
wait "$first" 2>/dev/null
exec 3>&-
printf 'n' | "$SIM" run --no-wait --device "$WORK/dev" >"$WORK/out" 2>"$WORK/err"
status=$?
expect_status 0 "a run after the holder was killed"

# A lock file that is not one: refused in one line, and nothing outside the folder touched.
echo outside >"$WORK/outside"
for plant in "ln -s $WORK/outside" "mkfifo" "mkdir"; do
  rm -rf "$WORK/dev/lock" && $plant "$WORK/dev/lock"
  for command in "run --no-wait --device $WORK/dev" "show $WORK/dev"; do
    # shellcheck disable=SC2086 # the command's words
    sim $command
    expect_status 2 "$command with a lock file made by '$plant'"
    expect_one_error_line "$command with a lock file made by '$plant'"
    expect_in "$WORK/err" "$WORK/dev/lock" "$command with a lock file made by '$plant'"
  done
done
[ "$(cat "$WORK/outside")" = outside ] || fail "a planted lock link changed the file outside"
exit 0
