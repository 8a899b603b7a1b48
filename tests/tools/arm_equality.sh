#!/usr/bin/env bash
# The shipped ARM program's run equals the native updater's, call for call: for each scenario the
# same input and faults on two copies of one fresh device, one run by the updater built into the
# runner, one by the ARM program on the emulated CPU; the transcripts, statuses, chips, files,
# registry, state and traces (up to a power cut or process end, where the ARM run stops) must be
# equal.
# bash arm_equality.sh FWUPDATE-SIM ARM-PROGRAM [SCENARIO] (without one: every scenario)
source "$(dirname "$0")/lib.sh"
ARM=${2:-}
ONLY=${3:-}

need_arm_program "$ARM"
skip_without_cpu
# The two runs are equal only over one payload: the program must carry the runner's.
need_same_payload "$ARM"

history_words() {  # FILE
  [ ! -f "$1" ] || cut -d ' ' -f 2- "$1"
}

# Runs one step on both copies: STEP INPUT RUN-ARGUMENTS...
step() {
  local name=$1 input=$2
  shift 2
  local side
  for side in native arm; do
    local program=()
    [ "$side" = arm ] && program=(--program "$ARM" --test-build --check-alignment)
    printf '%s' "$input" | "$SIM" run --device "$WORK/$side" --no-wait \
      --trace "$WORK/$side.trace" "${program[@]}" "$@" >"$WORK/$side.out" 2>"$WORK/$side.err"
    echo $? >"$WORK/$side.status"
    # The ARM run says how many instructions it ran; nothing else of the runner's lines differs.
    sed -E 's/; the ARM program ran [0-9,]+ instructions on the emulated CPU//' \
      "$WORK/$side.err" >"$WORK/$side.err.cmp"
    # The program's console is its stdio, which receives the updater's 8-bit and wide prints as
    # the same UTF-8 bytes, as the device's console does: the trace names both one way.
    sed 's/^ConsolePrint(8-bit "/ConsolePrint("/' "$WORK/$side.trace" >"$WORK/$side.trace.cmp"
  done
  # A power cut or the end fault stops the emulated CPU at once; the native updater runs on with
  # every call doing nothing. The runs are compared up to the cut: the ARM run makes none of those.
  sed -i '/  (no power: did nothing)$/,$d' "$WORK/native.trace.cmp"
  grep -q "the ARM program ran [0-9,]* instructions" "$WORK/arm.err" ||
    { cat "$WORK/arm.err" >&2; fail "$name: the ARM run names no instruction count"; }
  local what
  for what in status out err.cmp trace.cmp; do
    cmp -s "$WORK/native.$what" "$WORK/arm.$what" || {
      diff "$WORK/native.$what" "$WORK/arm.$what" | head -n 20 >&2
      fail "$name: the ARM program's $what differs from the native run's"
    }
  done
  for part in nor1.bin nor2.bin registry.reg state; do
    cmp -s "$WORK/native/$part" "$WORK/arm/$part" || fail "$name: $part differs"
  done
  diff -r "$WORK/native/files" "$WORK/arm/files" >&2 || fail "$name: the files differ"
  # The history's lines carry the time of the run: its words must be equal (a run that leaves
  # no line leaves none on either side).
  diff <(history_words "$WORK/native/history") <(history_words "$WORK/arm/history") >&2 ||
    fail "$name: the history differs"
}

# A fresh device on both sides: SCENARIO [INIT-OPTION]
fresh() {
  rm -rf "$WORK/native" "$WORK/arm"
  "$SIM" init ${2:-} "$WORK/native" >/dev/null 2>&1 || fail "$1: init"
  cp -a "$WORK/native" "$WORK/arm"
}

scenario_silent() {
  fresh silent
  step silent "" -- -s
  [ "$(cat "$WORK/arm.status")" = 0 ] || fail "silent: status $(cat "$WORK/arm.status")"
  expect_in "$WORK/arm.out" "The new firmware is $PAYLOAD_MODEL $PAYLOAD_VERSION" "silent"
}

scenario_interactive() {
  fresh interactive
  step "interactive (confirm, reset the network, keep the launch, reboot)" yNYY
}

scenario_declined() {
  fresh declined
  step declined n
}

scenario_first_release() {
  fresh first-release --legacy
  step first-release "" -- -s
}

scenario_wrong_model() {
  fresh wrong-model
  for side in native arm; do
    sed -i 's/"SysObjectID"="\([^"]*\)"/"SysObjectID"="\19"/' "$WORK/$side/registry.reg"
  done
  step wrong-model "" -- -s
  [ "$(cat "$WORK/arm.status")" = 1 ] || fail "wrong model: status $(cat "$WORK/arm.status")"
}

scenario_write_fault() {
  fresh write-fault
  step "a write that never succeeds" "" --fault "write:$(image_sector_place 100)" -- -s
}

scenario_power_cut() {
  fresh power-cut
  step "a power cut while programming" "" --fault "power:$((IMAGE_BLOCKS + 2 * (IMAGE_SECTORS / 2)))" -- -s
  step "the run after the recovery" "" --assume-recovered -- -s
}

scenario_end() {
  fresh end
  step "the process ended while programming" "" --fault "end:$((IMAGE_BLOCKS + 2 * (IMAGE_SECTORS / 2)))" -- -s
  step "a plain run again" "" -- -s
}

scenario_leftover_driver() {
  fresh leftover-driver
  step "the process ended once the drivers were in" "" --fault end:1 -- -s
  step "a run over the driver left loaded" "" -- -s
}

SCENARIOS=(silent interactive declined first-release wrong-model write-fault power-cut end leftover-driver)
for scenario in "${SCENARIOS[@]}"; do
  [ -z "$ONLY" ] || [ "$ONLY" = "$scenario" ] || continue
  "scenario_${scenario//-/_}"
done
[ -z "$ONLY" ] || [[ " ${SCENARIOS[*]} " == *" $ONLY "* ]] || fail "no scenario $ONLY"
echo "ok: the ARM program's runs equal the native ones${ONLY:+ ($ONLY)}"
