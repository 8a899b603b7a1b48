# Whether a device starts follows from its chips, however the run ended: a run that erased or
# wrote them and left no whole, verified image leaves a device that still runs but will not
# start again. show says so in every form, a plain re-run mends it, a restart first leaves a
# device that does not start; a run whose chips hold the image whole, or changed nothing, starts.
source "$(dirname "$0")/lib.sh"

# The places the faults aim at: a write that never succeeds on the image's last block, and the
# process ending halfway through the update, while programming.
last_block_sector=$(first_programmed_sector $(((IMAGE_BLOCKS - 1) * SECTORS_PER_BLOCK))) ||
  fail "the image's last block is erased bytes only"
middle=$((UPDATE_REQUESTS / 2))
middle_sector=$(first_programmed_sector $(((middle - IMAGE_BLOCKS) / 2))) ||
  fail "the image is erased bytes only after its middle"

json_of() {  # DIR FIELD...: the fields of show --json's record, one a line
  "$SIM" show --json "$1" "$1" >"$WORK/json" || fail "show --json $1"
  python3 - "$WORK/json" "${@:2}" <<'PY'
import json, sys
record = json.load(open(sys.argv[1]))[0]
for field in sys.argv[2:]:
    print(json.dumps(record[field]))
PY
}

# CASE  FAULT  STATUS  FIRST DAMAGED BLOCK (CHIP:BLOCK; "-": the device starts)
while read -r name fault want damaged; do
  dev="$WORK/$name"
  sim init "$dev"
  sim run --no-wait --device "$dev" --fault "$fault" -- -s
  expect_status "$want" "the $name run"
  if [ "$damaged" = - ]; then
    expect_not_in "$WORK/err" 'START' "the $name run"
    expect_not_in "$dev/state" 'image_damaged=' "the $name run's state"
    [ "$(json_of "$dev" starts running | tr '\n' ' ')" = 'true true ' ] || fail "$name: show --json"
    sim restart "$dev"
    expect_status 0 "restart after the $name run"
    continue
  fi
  damage="its image is damaged (first damaged block: flash ${damaged%:*} block ${damaged#*:})"
  expect_in "$WORK/err" "the device still runs, but it WILL NOT START if restarted: $damage; re-run the update first" "the $name run"
  grep -qx "image_damaged=$damaged running" "$dev/state" || fail "the $name run: the state does not record it"
  show_device "$dev"
  expect_in "$WORK/show" "  the device runs, but it WILL NOT START if restarted: $damage" "show after the $name run"
  sim show "$dev" "$dev"
  expect_in "$WORK/out" "WILL NOT START if restarted: $damage; re-run the update first" "the fleet row after the $name run"
  [ "$(json_of "$dev" running starts whyNotStarting damagedImage | tr '\n' ' ')" = \
    "true false \"$damage\" {\"chip\": ${damaged%:*}, \"block\": ${damaged#*:}} " ] ||
    { cat "$WORK/json" >&2; fail "show --json after the $name run"; }

  # Run again at once: the usual way back, no recovery needed.
  cp -a "$dev" "$dev-restarted"
  sim run --no-wait --device "$dev" -- -s
  expect_status 0 "the re-run after the $name run"
  expect_not_in "$dev/state" 'image_damaged=' "the re-run after the $name run"
  sim restart "$dev"
  expect_status 0 "restart after the re-run ($name)"

  # Restarted first: it does not start, and stays so until told it was recovered.
  sim restart "$dev-restarted"
  expect_status 1 "restart after the $name run"
  expect_in "$WORK/err" "the device does not start: $damage" "restart after the $name run"
  grep -qx "image_damaged=$damaged" "$dev-restarted/state" || fail "restart after the $name run: the state"
  sim run --no-wait --device "$dev-restarted" -- -s
  expect_status 2 "a run on the device that did not start ($name)"
  expect_in "$WORK/err" 'which does not start' "a run on the device that did not start ($name)"
done <<CASES
write-never  write:$(image_sector_place "$last_block_sector")  1  $(image_block_place "$last_block_sector")
erase-never  erase:1:7                                        1  1:7
ended        end:$middle                                      3  $(image_block_place "$middle_sector")
erase-once   erase:1:6:1                                      1  1:6
read-once    read:1:3000:1                                    1  -
flip-always  flip:1:1536                                      1  -
CASES

# A run that changes no chip leaves the damage as it stood: declined on the ended device, which
# then still does not start.
sim init "$WORK/declined"
sim run --no-wait --device "$WORK/declined" --fault "end:$middle" -- -s
expect_status 3 "the run that ended"
printf n | "$SIM" run --no-wait --device "$WORK/declined" >"$WORK/out" 2>"$WORK/err"
status=$?
expect_status 0 "the declined run on the damaged device"
expect_in "$WORK/err" "WILL NOT START if restarted" "the declined run on the damaged device"
sim restart "$WORK/declined"
expect_status 1 "restart after the declined run"

# A power cut before this run changed anything, on chips an earlier run left without a whole
# image: the device comes up on them, and does not start.
sim init "$WORK/cut"
sim run --no-wait --device "$WORK/cut" --fault "end:$middle" -- -s
expect_status 3 "the run that ended, before the cut"
sim run --no-wait --device "$WORK/cut" --fault erase:1:6:1 --fault power:1 -- -s
expect_status 3 "the cut before anything changed"
expect_in "$WORK/err" "the power failed during the run, on chips an earlier run left without a whole image; the device does not start: " "the cut"
grep -qx "image_damaged=$(image_block_place "$middle_sector")" "$WORK/cut/state" || fail "the cut: the state"
exit 0
