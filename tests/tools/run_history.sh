# Each attempt on a device leaves one line in its folder's history: the time, the outcome and
# its reason, the registry's version before, what the chips hold after (with the registry's
# version when it differs); an attempt refused before anything changed leaves the device's parts
# as they were. The history keeps the last 10 runs and show lists them.
source "$(dirname "$0")/lib.sh"

TIME='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z'
# The versions of a run that left this payload's image on a device of V1.1 not yet restarted.
installed="\"V1.1\" -> \"$PAYLOAD_VERSION\""
[ "$PAYLOAD_VERSION" = V1.1 ] || installed+=' (registry "V1.1" until the next start)'

# CASE  INIT-FLAGS  STAGING  RUN-ARGUMENTS  STATUS  LINE (after the time; the parts unchanged
# when it is a refusal)
while read -r name init staging args want line; do
  dev="$WORK/$name"
  [ "$init" = - ] && init=
  [ "$args" = - ] && args=
  sim init $init "$dev"
  case "$staging" in
    claim) sed -i 's/^claim_marker=0$/claim_marker=1/' "$dev/state" ;;
    model) sed -i 's/^"SysObjectID"=.*/"SysObjectID"="1.3.6.1.4.1.5307.11.9999"/' "$dev/registry.reg" ;;
  esac
  device_snapshot "$dev" >"$WORK/before"
  if [ "$name" = declined ]; then
    printf n | "$SIM" run --no-wait --device "$dev" >"$WORK/out" 2>"$WORK/err"
    status=$?
  else
    sim run --no-wait --device "$dev" ${args//,/ } -- -s
  fi
  expect_status "$want" "the $name run"
  [ "$(wc -l <"$dev/history")" -eq 1 ] || { cat "$dev/history" >&2; fail "the $name run: not one history line"; }
  [[ $(cut -d ' ' -f 1 "$dev/history") =~ ^$TIME$ ]] && [ "$(last_run "$dev")" = "$line" ] ||
    { cat "$dev/history" >&2; fail "the $name run: history line, expected '$line'"; }
  if [[ $line == refused* ]]; then
    device_snapshot "$dev" | cmp -s - "$WORK/before" || fail "the $name run changed the device"
  fi
done <<TABLE
updated        -         -      -                   0 updated $installed
declined       -         -      -                   0 declined "V1.1" -> "V1.1"
unverified     -         -      --fault,flip:1:2000 1 unverified verify-failed $installed
power-cut      -         -      --fault,power:1000  3 power-cut "V1.1" -> - (registry "V1.1")
process-ended  -         -      --fault,end:300     3 process-ended "V1.1" -> - (registry "V1.1")
stopped        --legacy  claim  -                   3 stopped-waiting "V1.0" -> "V1.0"
wrong-model    -         model  -                   1 refused wrong-model "V1.1" -> "V1.1"
TABLE

# The first release updated and restarted by its flash driver: the registry follows the chips.
# The device that a cut left not starting refuses the next run, which changes nothing of it but
# the history.
sim init --legacy "$WORK/legacy"
sim run --no-wait --device "$WORK/legacy" -- -s
expect_status 0 "the legacy run"
[ "$(last_run "$WORK/legacy")" = "updated \"V1.0\" -> \"$PAYLOAD_VERSION\"" ] ||
  { cat "$WORK/legacy/history" >&2; fail "the legacy run's versions"; }
device_snapshot "$WORK/power-cut" >"$WORK/before"
sim run --no-wait --device "$WORK/power-cut" -- -s
expect_status 2 "a run on the device that does not start"
device_snapshot "$WORK/power-cut" | cmp -s - "$WORK/before" ||
  fail "the refused run on the device that does not start changed it"
[ "$(last_run "$WORK/power-cut")" = 'not-run does-not-start "V1.1" -> - (registry "V1.1")' ] ||
  { cat "$WORK/power-cut/history" >&2; fail "the history of the refused run"; }

# Ten runs kept, oldest first: eleven more declines push out the update that came first.
for run in 1 2 3 4 5 6 7 8 9 10 11; do
  printf n | "$SIM" run --no-wait --device "$WORK/updated" >/dev/null 2>&1 || fail "decline $run"
done
[ "$(wc -l <"$WORK/updated/history")" -eq 10 ] || fail "the history does not keep 10 runs"
expect_not_in "$WORK/updated/history" ' updated ' "the history after 11 more runs"
show_device "$WORK/updated"
[ "$(grep -E "^  $TIME declined " "$WORK/show" | grep -cF " declined $installed")" -eq 10 ] ||
  { cat "$WORK/show" >&2; fail "show does not list the 10 runs"; }

# A hand-edited line that is not one: show names it, a run keeps it and adds its own.
echo 'yesterday it worked' >>"$WORK/declined/history"
show_device "$WORK/declined"
expect_in "$WORK/show" "Runs: not valid: $WORK/declined/history: line 2: a line starts with the time" "a broken history"
printf n | "$SIM" run --no-wait --device "$WORK/declined" >/dev/null 2>&1 || fail "a run after the broken history"
[ "$(sed -n 2p "$WORK/declined/history")" = 'yesterday it worked' ] || fail "the run lost the edited line"
[ "$(wc -l <"$WORK/declined/history")" -eq 3 ] || fail "the run after the broken history added no line"

# A history that is a link out of the folder is neither read nor written through.
echo 'outside' >"$WORK/outside"
ln -s "$WORK/outside" "$WORK/updated/history.link" && mv -f "$WORK/updated/history.link" "$WORK/updated/history"
printf n | "$SIM" run --no-wait --device "$WORK/updated" >/dev/null 2>"$WORK/err"
expect_in "$WORK/err" "history: a link; the device's history must be a file of its own" "a linked history"
[ "$(cat "$WORK/outside")" = outside ] || fail "the run wrote through the linked history"
show_device "$WORK/updated"
expect_in "$WORK/show" "Runs: not valid: $WORK/updated/history: a link" "show of a linked history"
exit 0
