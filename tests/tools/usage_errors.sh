# Usage errors end with status 2 and one line on stderr; --help is not an error.
source "$(dirname "$0")/lib.sh"

# One case a line: the arguments, separated by blanks.
while read -r -a args; do
  sim "${args[@]}"
  expect_status 2 "fwupdate-sim ${args[*]}"
  expect_one_error_line "fwupdate-sim ${args[*]}"
  # Every usage error points to the help of its command (of the program, without one).
  command=${args[0]}
  case "$command" in init | run | show | restart | payload) ;; *) command= ;; esac
  expect_in "$WORK/err" "(see 'fwupdate-sim ${command:+$command }--help')" "fwupdate-sim ${args[*]}"
  [ "$(tail -c 9 "$WORK/err")" = "--help')" ] || fail "fwupdate-sim ${args[*]}: the pointer to --help does not end the message"
done <<'CASES'
frobnicate
help frobnicate
help run show
--frobnicate
--version run
init
show
init --frobnicate dir
run --no-wait stray
run --fault power:x
run --fault bogus:1:2
run --device
payload --extract
restart dir1 dir2
show --jsn dir1 dir2
payload --force
payload --extract a --force --force
restart
restart --legacy dir
run --no-wait=1
run --device=
run --fault write:3:1
run --pace 0
run --pace fast
run --no-check-alignment
run --program prog.exe --check-alignment --no-check-alignment
CASES
sim init ""
expect_status 2 "fwupdate-sim init ''"
expect_in "$WORK/err" "DIR is empty (see 'fwupdate-sim init --help')" "fwupdate-sim init ''"
sim
expect_status 2 "fwupdate-sim without a command"
expect_one_error_line "fwupdate-sim without a command"

# A malformed fault is named in the message.
sim run --fault flop:1:2
expect_in "$WORK/err" 'flop:1:2' "a malformed fault"

for command in "" init run show restart payload inspect; do
  # "help COMMAND" is the same text, with the same status.
  sim help $command
  expect_status 0 "fwupdate-sim help $command"
  cp "$WORK/out" "$WORK/help-out"
  sim $command --help
  cmp -s "$WORK/out" "$WORK/help-out" || fail "fwupdate-sim help $command differs from $command --help"
  expect_status 0 "fwupdate-sim $command --help"
  expect_in "$WORK/out" "Usage: fwupdate-sim $command" "fwupdate-sim $command --help"
  [ ! -s "$WORK/err" ] || fail "fwupdate-sim $command --help wrote on stderr"
  # The usage lines (up to the first that does not start with "Usage:" or blanks and "[") name
  # every option the text describes.
  usage=$(awk 'NR == 1 || /^ +\[/ { print; next } { exit }' "$WORK/out")
  for option in $(grep -oE '^  --[a-z-]+' "$WORK/out" | grep -v -- '--help'); do
    [[ $usage == *"$option"* ]] || fail "fwupdate-sim $command --help: $option is not in its usage line"
  done
done
sim --version
expect_status 0 "fwupdate-sim --version"
expect_in "$WORK/out" "fwupdate-sim (fwupdate " "fwupdate-sim --version"
expect_in "$WORK/out" "payload: model $PAYLOAD_MODEL, version $PAYLOAD_VERSION" "fwupdate-sim --version"
exit 0
