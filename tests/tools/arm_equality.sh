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
    [ "$side" = arm ] && program=(--program "$ARM" --test-build)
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
  for part in nor1.bin nor2.bin registry.reg; do
    cmp -s "$WORK/native/$part" "$WORK/arm/$part" || fail "$name: $part differs"
  done
  # The state records the program file that installed an image; all else is equal.
  diff <(grep -v '^installed_program=' "$WORK/native/state") \
    <(grep -v '^installed_program=' "$WORK/arm/state") >&2 || fail "$name: state differs"
  ! grep -q '^installed_program=' "$WORK/native/state" || fail "$name: the native run names a program"
  if grep -q '^installed_image=' "$WORK/arm/state"; then
    local crc
    crc=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$ARM")
    grep -qx "installed_program=0x$crc $(basename "$ARM")" "$WORK/arm/state" ||
      fail "$name: the state does not name the ARM program as the installer"
  fi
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

# The input ends before each question after the confirmation: each later one is answered as a
# silent run answers it, and the console is not read again.
scenario_input_ends() {
  local input
  for input in "" y yN yNN; do
    fresh input-ends
    step "the input ends after '$input'" "$input"
  done
}

# A character past U+FFFF, one read of two halves, at the confirmation (which declines) and at
# each later question (which reads on past both halves).
scenario_past_bmp() {
  local c
  c=$(printf '\360\237\230\200')  # U+1F600
  fresh past-bmp
  step "a character past U+FFFF at the confirmation" "$c"
  step "one at each later question" "y${c}N${c}Y${c}N"
}

# The power fails at the first settings file an interactive run writes (the network reset): the
# questions after it find no one at the console.
scenario_power_file() {
  fresh power-file
  step "the power failed at a settings file" yNYN --fault powerfile:3
}

SCENARIOS=(silent interactive declined first-release wrong-model write-fault power-cut end leftover-driver
  input-ends past-bmp power-file)
for scenario in "${SCENARIOS[@]}"; do
  [ -z "$ONLY" ] || [ "$ONLY" = "$scenario" ] || continue
  "scenario_${scenario//-/_}"
done
[ -z "$ONLY" ] || [[ " ${SCENARIOS[*]} " == *" $ONLY "* ]] || fail "no scenario $ONLY"
echo "ok: the ARM program's runs equal the native ones${ONLY:+ ($ONLY)}"
