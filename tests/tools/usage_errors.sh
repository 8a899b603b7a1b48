# Usage errors end with status 2 and one line on stderr; --help is not an error.
source "$(dirname "$0")/lib.sh"

# One case a line: the arguments, separated by blanks.
while read -r -a args; do
  sim "${args[@]}"
  expect_status 2 "fwupdate-sim ${args[*]}"
  expect_one_error_line "fwupdate-sim ${args[*]}"
done <<'CASES'
frobnicate
--frobnicate
init
show
init --frobnicate dir
run --no-wait stray
run --fault power:x
run --fault bogus:1:2
run --device
payload --extract
show dir1 dir2
CASES
sim
expect_status 2 "fwupdate-sim without a command"
expect_one_error_line "fwupdate-sim without a command"

# A malformed fault is named in the message.
sim run --fault flop:1:2
expect_in "$WORK/err" 'flop:1:2' "a malformed fault"

for command in "" init run show payload; do
  sim $command --help
  expect_status 0 "fwupdate-sim $command --help"
  expect_in "$WORK/out" "Usage: fwupdate-sim $command" "fwupdate-sim $command --help"
  [ ! -s "$WORK/err" ] || fail "fwupdate-sim $command --help wrote on stderr"
done
exit 0
