#!/usr/bin/env bash
# Times a whole silent update run by the ARM program on the emulated CPU beside the same update run
# by the updater built into fwupdate-sim, on fresh copies of one device, in one run.
#
# Usage: bench/arm_run.sh [PATH-TO-fwupdate-sim [PATH-TO-ARM-PROGRAM [PATH-TO-fwupdate-sim...]]]
#   (defaults: build/default/fwupdate-sim and the ARM program that build makes beside it,
#   build/default/device-armv4i/fwupdate-armv4i-check.exe, which carries the same payload)
# Each further fwupdate-sim (a build against another Unicorn, say) runs the same ARM program too,
# named by the Unicorn its --version gives. Builds nothing. Each side runs RUNS times, the sides
# taking turns so that a change in the machine's load falls on all of them; the medians, the ratios
# and the instruction count are printed for the ARM program as it runs by default (alignment
# checked), with --no-check-alignment, and with --no-check-alignment plus a memory hook that
# checks nothing (the hook's own cost, which the check cannot go below). Then what a power cut
# costs, for the first fwupdate-sim as by default: cut at the first flash request (all a run does
# before it: the program's check of its whole payload) and at request CUT (1000 by default), each
# as a share of the whole run. Figures only: the exit status says whether the runs worked, never
# how fast they were.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sim=${1:-$repo/build/default/fwupdate-sim}
arm=${2:-$repo/build/default/device-armv4i/fwupdate-armv4i-check.exe}
sims=("$sim" "${@:3}")
readonly RUNS=${RUNS:-5} CUT=${CUT:-1000}
readonly GOAL_RATIO=8 GOAL_ALIGNED_RATIO=90

for file in "${sims[@]}" "$arm"; do
  [[ -f $file ]] || { echo "arm_run.sh: $file is missing (build it first)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/fw_arm_run.XXXXXX")
trap 'rm -rf "$work"' EXIT

now_us() { echo "${EPOCHREALTIME/./}"; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.1f", us / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", a / b}'; }

"$sim" init "$work/pristine" 2>/dev/null

# The sides: a name, the fwupdate-sim and the run options of each.
names=(native) runners=("$sim") options=("") hooks=("") statuses=(0)
for ((s = 0; s < ${#sims[@]}; s++)); do
  cpu=$("${sims[s]}" --version | sed -n 's/^run --program: ARM programs run on \(Unicorn [0-9.]*\).*/\1/p')
  [[ -n $cpu ]] || { echo "arm_run.sh: ${sims[s]} runs no ARM program (no Unicorn)" >&2; exit 2; }
  # Two builds on one Unicorn are told apart by their paths.
  ((${#sims[@]} == 1)) || cpu+=" (${sims[s]})"
  names+=("on $cpu, as by default" "on $cpu, --no-check-alignment"
    "on $cpu, --no-check-alignment, an empty memory hook")
  runners+=("${sims[s]}" "${sims[s]}" "${sims[s]}")
  options+=("--program $arm" "--program $arm --no-check-alignment"
    "--program $arm --no-check-alignment")
  hooks+=("" "" empty)
  statuses+=(0 0 0)
done
# The cuts, which end the run with the updater's interrupted status.
cuts=${#names[@]}
names+=("cut at flash request 1" "cut at flash request $CUT")
runners+=("$sim" "$sim")
options+=("--program $arm --fault power:1" "--program $arm --fault power:$CUT")
hooks+=("" "")
statuses+=(3 3)

# One run of side I; adds its time to times[I], a list of words.
times=()
run_side() {
  local i=$1 start end status=0
  rm -rf "${work:?}/dev"
  cp -a "$work/pristine" "$work/dev"
  start=$(now_us)
  # shellcheck disable=SC2086  # the options are words
  env ${hooks[i]:+FWUPDATE_SIM_BENCH_ACCESS_HOOK=${hooks[i]}} \
    "${runners[i]}" run --device "$work/dev" --no-wait ${options[i]} -- -s >"$work/$i.out" \
    2>"$work/$i.err" </dev/null || status=$?
  end=$(now_us)
  if ((status != statuses[i])); then
    echo "arm_run.sh: the run ${names[i]} ended with status $status, not ${statuses[i]}:" >&2
    cat "$work/$i.err" >&2
    exit 1
  fi
  times[i]+=" $((end - start))"
}

for ((round = 1; round <= RUNS; round++)); do
  for ((i = 0; i < ${#names[@]}; i++)); do run_side "$i"; done
done
for ((i = 1; i < cuts; i++)); do
  cmp -s "$work/0.out" "$work/$i.out" ||
    { echo "arm_run.sh: the transcript ${names[i]} differs from the native one" >&2; exit 1; }
done

# shellcheck disable=SC2086  # the times are words
native=$(median ${times[0]})
echo "whole silent update, median of $RUNS runs each, the sides taking turns:"
printf '  %9s ms                              native updater\n' "$(ms "$native")"
for ((i = 1; i < cuts; i++)); do
  # shellcheck disable=SC2086
  us=$(median ${times[i]})
  # The empty hook is a measure of the hook's own cost, with no goal of its own.
  goal="(goal at most ${GOAL_RATIO}x)"
  [[ ${names[i]} == *--no-check-alignment* ]] || goal="(goal at most ${GOAL_ALIGNED_RATIO}x)"
  [[ ${names[i]} != *"empty memory hook"* ]] || goal="(the hook's own cost)"
  printf '  %9s ms  %6sx native %-21s  ARM program %s\n' "$(ms "$us")" \
    "$(ratio "$us" "$native")" "$goal" "${names[i]}"
  if [[ ${names[i]} == *--no-check-alignment ]]; then
    instructions=$(grep -o 'ran [0-9,]* instructions' "$work/$i.err" | tr -dc '0-9')
    printf '  %12s  %s instructions, %s M/s emulated\n' "" "$instructions" \
      "$(awk -v n="$instructions" -v us="$us" 'BEGIN {printf "%.0f", n / us}')"
  fi
done
# shellcheck disable=SC2086
whole=$(median ${times[1]})
echo "a power cut, ARM program as by default (whole run $(ms "$whole") ms):"
for ((i = cuts; i < ${#names[@]}; i++)); do
  # shellcheck disable=SC2086
  us=$(median ${times[i]})
  instructions=$(grep -o 'ran [0-9,]* instructions' "$work/$i.err" | tr -dc '0-9')
  printf '  %9s ms  %5s%% of the whole run, %s instructions  %s\n' "$(ms "$us")" \
    "$(awk -v a="$us" -v b="$whole" 'BEGIN {printf "%.0f", 100 * a / b}')" "$instructions" \
    "${names[i]}"
done
