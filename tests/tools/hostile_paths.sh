# Hostile paths given to the commands (--report, --trace, inspect, payload --extract, init): each
# is refused in one line or handled, nothing hangs, and neither the device folder nor anything
# outside it changes.
source "$(dirname "$0")/lib.sh"

sim init "$WORK/template"
expect_status 0 "init"
DEV="$WORK/dev"
echo "not the runner's" >"$WORK/victim"

# The run's outputs: ARGUMENTS | what is planted first | the refusal after "fwupdate-sim: ".
# Nothing is written, the device's chips, registry, state and lock included.
OUTSIDE="a run's outputs go outside the device folder"
while IFS='|' read -r args plant says; do
  rm -rf "$DEV" "$WORK/planted" "$WORK/alias" && cp -a "$WORK/template" "$DEV" && mkdir "$WORK/planted"
  [ -z "$plant" ] || $plant
  before=$(everything)
  # shellcheck disable=SC2086 # the arguments' words
  guarded_sim run --no-wait --device "$DEV" $args -- -s
  expect_status 2 "run $args"
  expect_one_error_line "run $args"
  expect_in "$WORK/err" "fwupdate-sim: $says" "run $args"
  [ "$(everything)" = "$before" ] || fail "run $args changed something"
done <<CASES
--report $DEV/nor1.bin||cannot write the report file $DEV/nor1.bin: it is the device folder's $DEV/nor1.bin; $OUTSIDE
--trace $DEV/nor1.bin||cannot write the trace file $DEV/nor1.bin: it is the device folder's $DEV/nor1.bin; $OUTSIDE
--trace $DEV/registry.reg||cannot write the trace file $DEV/registry.reg: it is the device folder's $DEV/registry.reg; $OUTSIDE
--report $DEV/lock||cannot write the report file $DEV/lock: it is the device folder's $DEV/lock; $OUTSIDE
--report $DEV/state||cannot write the report file $DEV/state: it is the device folder's $DEV/state; $OUTSIDE
--report $DEV||cannot write the report file $DEV: it is the device folder $DEV itself; $OUTSIDE
--report $DEV/report.json||cannot write the report file $DEV/report.json: it lies in the device folder $DEV; $OUTSIDE
--trace $DEV/files/NANDFlash/lan1.new||cannot write the trace file $DEV/files/NANDFlash/lan1.new: it lies in the device folder's $DEV/files/NANDFlash; $OUTSIDE
--report $WORK/planted/state|ln $DEV/state $WORK/planted/state|cannot write the report file $WORK/planted/state: it is the device folder's $DEV/state (a hard link to it); $OUTSIDE
--trace $WORK/planted/chip|ln $DEV/nor2.bin $WORK/planted/chip|cannot write the trace file $WORK/planted/chip: it is the device folder's $DEV/nor2.bin (a hard link to it); $OUTSIDE
--trace $WORK/planted/chip|ln -s $DEV/nor1.bin $WORK/planted/chip|cannot write the trace file $WORK/planted/chip: it leads to the device folder's $DEV/nor1.bin through a symbolic link; $OUTSIDE
--report $WORK/planted/files/report|ln -s $DEV/files/NANDFlash $WORK/planted/files|cannot write the report file $WORK/planted/files/report: it lies in the device folder's $DEV/files/NANDFlash; $OUTSIDE
--trace $WORK/planted/fifo|mkfifo $WORK/planted/fifo|cannot write the trace file $WORK/planted/fifo: a FIFO, not a regular file
--report $WORK/planted/fifo|mkfifo $WORK/planted/fifo|cannot write the report file $WORK/planted/fifo: a FIFO, not a regular file
--report /dev/zero||cannot write the report file /dev/zero: a character device, not a regular file
--trace $WORK/planted/zero|ln -s /dev/zero $WORK/planted/zero|cannot write the trace file $WORK/planted/zero: a symbolic link to a character device, not a regular file
--report $WORK/planted||cannot write the report file $WORK/planted: Is a directory
--report $WORK/no/such/r.json||cannot write the report file $WORK/no/such/r.json: No such file or directory
--trace $WORK/planted/same --report $WORK/planted/same||cannot write the trace file $WORK/planted/same: it is the same file as the report file $WORK/planted/same; give each its own
--trace $WORK/alias/./same --report $WORK/planted/same|ln -s planted $WORK/alias|cannot write the trace file $WORK/alias/./same: it is the same file as the report file $WORK/planted/same; give each its own
CASES

# Links at the outputs' names are replaced, never written through: a run past them ends 0, each
# output a file of its own, and what they led to stays as it was.
rm -rf "$DEV" "$WORK/planted" && cp -a "$WORK/template" "$DEV" && mkdir "$WORK/planted"
ln -s "$WORK/victim" "$WORK/planted/report.json"
ln "$WORK/victim" "$WORK/planted/trace.txt"
guarded_sim run --no-wait --device "$DEV" --report "$WORK/planted/report.json" --trace "$WORK/planted/trace.txt" -- -s
expect_status 0 "a run past links at its outputs"
[ "$(cat "$WORK/victim")" = "not the runner's" ] || fail "the run wrote through a link at an output"
for output in report.json trace.txt; do
  [ -f "$WORK/planted/$output" ] && [ ! -L "$WORK/planted/$output" ] &&
    [ "$(stat -c %h "$WORK/planted/$output")" -eq 1 ] || fail "$output is not a file of its own"
done
expect_in "$WORK/planted/report.json" '"outcome":"updated"' "the report past a link"
expect_in "$WORK/planted/trace.txt" 'ControlDevice("NOR1:"' "the trace past a link"
[ -z "$(find "$WORK/planted" -name '*.new')" ] || fail "a run left an output's new file behind"

# A run kept waiting at its first question, while something happens to its report.
mkfifo "$WORK/answers"
waiting_run() {  # REPORT
  rm -rf "$DEV" && cp -a "$WORK/template" "$DEV"
  "$SIM" run --no-wait --device "$DEV" --report "$1" <"$WORK/answers" >"$WORK/out" 2>"$WORK/err" &
  runner=$!
  exec 3>"$WORK/answers"
  for _ in $(seq 600); do grep -qF 'Continue the process? (y/n)' "$WORK/out" && break; sleep 0.1; done
}
# Killed: the older report is gone, so that none passes for this run's.
mkdir -p "$WORK/reports" && echo '{"outcome":"updated"}' >"$WORK/reports/r.json"
waiting_run "$WORK/reports/r.json"
kill -KILL "$runner"
wait "$runner" 2>/dev/null
exec 3>&-
[ ! -e "$WORK/reports/r.json" ] || fail "a killed run left an older report in place"
# Its folder gone by the end: the run says so, and does not end with 0.
waiting_run "$WORK/reports/r.json"
rm -rf "$WORK/reports"
printf 'y\nn\nn\nn\n' >&3
exec 3>&-
wait "$runner"
status=$?
expect_status 2 "a run whose report could not be written"
expect_in "$WORK/err" "cannot write the report file $WORK/reports/r.json after the run: No such file or directory; status 2 in place of the updater's 0" "a run whose report could not be written"

# inspect: PATH | what is planted there | the refusal after "fwupdate-sim: cannot inspect ".
while IFS='|' read -r path plant says; do
  rm -rf "$WORK/planted" && mkdir "$WORK/planted"
  [ -z "$plant" ] || $plant
  guarded_sim inspect "$path"
  expect_status 2 "inspect $path"
  expect_one_error_line "inspect $path"
  expect_in "$WORK/err" "fwupdate-sim: cannot inspect $path: $says" "inspect $path"
done <<CASES
$WORK/planted/fifo|mkfifo $WORK/planted/fifo|a FIFO, not a regular file
/dev/zero||a character device, not a regular file
$WORK/planted/zero|ln -s /dev/zero $WORK/planted/zero|a character device, not a regular file
$WORK/planted/huge.exe|truncate -s 100G $WORK/planted/huge.exe|107374182400 bytes, more than the 134217728 bytes a device program can hold
$WORK/planted||a folder, not a regular file
$WORK/planted/none||cannot be read: No such file or directory
CASES

# payload --extract --force past what was planted in the folder: a link is replaced and what it
# led to stays; a FIFO refuses the folder before any file of it is written.
rm -rf "$WORK/ex" && mkdir "$WORK/ex"
ln -s "$WORK/victim" "$WORK/ex/description.reg"
guarded_sim payload --extract "$WORK/ex" --force
expect_status 0 "extract past a link"
[ "$(cat "$WORK/victim")" = "not the runner's" ] || fail "extract wrote through a link"
[ -f "$WORK/ex/description.reg" ] && [ ! -L "$WORK/ex/description.reg" ] ||
  fail "description.reg is not a file of its own"
rm -rf "$WORK/ex" && mkdir "$WORK/ex" && mkfifo "$WORK/ex/norfmd.dll"
guarded_sim payload --extract "$WORK/ex" --force
expect_status 2 "extract onto a FIFO"
expect_in "$WORK/err" "cannot write $WORK/ex/norfmd.dll: a FIFO, not a regular file" "extract onto a FIFO"
[ "$(ls -A "$WORK/ex")" = norfmd.dll ] || fail "extract wrote files before refusing the FIFO"

# init at a path it cannot make a folder at: PATH | what is planted | the refusal. Nothing is
# left, not even its temporary folder.
while IFS='|' read -r path plant says; do
  rm -rf "$WORK/planted" && mkdir "$WORK/planted"
  [ -z "$plant" ] || $plant
  before=$(everything)
  guarded_sim init "$path"
  expect_status 2 "init $path"
  expect_one_error_line "init $path"
  expect_in "$WORK/err" "fwupdate-sim: $says" "init $path"
  [ "$(everything)" = "$before" ] || fail "init $path left something"
done <<CASES
$WORK/planted/loop|ln -s loop $WORK/planted/loop|$WORK/planted/loop: Too many levels of symbolic links
$WORK/planted/nowhere|ln -s $WORK/none/dev $WORK/planted/nowhere|$WORK/planted/nowhere: a symbolic link that leads nowhere
$WORK/planted/fifo|mkfifo $WORK/planted/fifo|$WORK/planted/fifo: exists and is not a folder
$WORK/victim/dev||cannot make a folder in $WORK/victim: Not a directory
CASES

# init ended by a signal that it catches, at any moment: a whole device or nothing at all, not
# even the folders made for it. Killed, it leaves its temporary folder, which the next init
# beside it removes.
for signal in INT TERM HUP; do
  for delay in 0 0.01 0.03 0.06 0.1; do
    rm -rf "$WORK/sub"
    "$SIM" init "$WORK/sub/deep/dev" 2>"$WORK/err" &
    pid=$!
    sleep "$delay"
    kill "-$signal" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ -f "$WORK/sub/deep/dev/state" ] || [ ! -e "$WORK/sub" ] ||
      { find "$WORK/sub" | head >&2; fail "SIG$signal after ${delay}s left part of a device"; }
  done
done
mkdir -p "$WORK/sub/deep"
for delay in 0.01 0.02 0.03 0.05 0.08 0.1 0.15; do
  [ -z "$(find "$WORK/sub/deep" -maxdepth 1 -name '.init-*')" ] || break
  "$SIM" init "$WORK/sub/deep/killed" 2>/dev/null &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$WORK/sub/deep/killed"
done
sim init "$WORK/sub/deep/next"
expect_status 0 "init beside a killed init's folder"
[ -z "$(find "$WORK/sub/deep" -maxdepth 1 -name '.init-*')" ] || fail "a killed init's folder stayed"
exit 0
