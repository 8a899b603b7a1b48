#!/usr/bin/env bash
# Times a whole silent update run by the ARM program on the emulated CPU beside the same update run
# by the updater built into fwupdate-sim, on fresh copies of one device, in one run.
#
# Usage: bench/arm_run.sh [PATH-TO-fwupdate-sim [PATH-TO-ARM-PROGRAM]]
#   (defaults: build/default/fwupdate-sim and the ARM program that build makes beside it,
#   build/default/device-armv4i/fwupdate-armv4i-check.exe, which carries the same payload)
# Builds nothing. Each side runs RUNS times; the medians, the ratios and the instruction count are
# printed, with and without the alignment check. Figures only: the exit status says whether the
# runs worked, never how fast they were.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sim=${1:-$repo/build/default/fwupdate-sim}
arm=${2:-$repo/build/default/device-armv4i/fwupdate-armv4i-check.exe}
readonly RUNS=${RUNS:-5}
readonly GOAL_RATIO=20

for file in "$sim" "$arm"; do
  [[ -f $file ]] || { echo "arm_run.sh: $file is missing (build it first)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/fw_arm_run.XXXXXX")
trap 'rm -rf "$work"' EXIT

now_us() { echo "${EPOCHREALTIME/./}"; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.1f", us / 1000}'; }

"$sim" init "$work/pristine" 2>/dev/null

# One side: NAME RUN-OPTIONS...; leaves the median in $median_us.
side() {
  local name=$1
  shift
  local times=() i
  for ((i = 1; i <= RUNS; i++)); do
    rm -rf "$work/dev"
    cp -a "$work/pristine" "$work/dev"
    local start end status=0
    start=$(now_us)
    "$sim" run --device "$work/dev" --no-wait "$@" -- -s >"$work/$name.out" 2>"$work/$name.err" \
      </dev/null || status=$?
    end=$(now_us)
    if ((status != 0)); then
      echo "arm_run.sh: the $name run ended with status $status:" >&2
      cat "$work/$name.err" >&2
      exit 1
    fi
    times+=($((end - start)))
  done
  median_us=$(median "${times[@]}")
}

side native
native=$median_us
side arm --program "$arm"
plain=$median_us
side aligned --program "$arm" --check-alignment
aligned=$median_us
cmp -s "$work/native.out" "$work/arm.out" || { echo "arm_run.sh: the transcripts differ" >&2; exit 1; }
instructions=$(grep -o 'ran [0-9,]* instructions' "$work/arm.err" | tr -dc '0-9')

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", a / b}'; }
echo "whole silent update, median of $RUNS runs each:"
echo "  native updater:                  $(ms "$native") ms"
echo "  ARM program, emulated:           $(ms "$plain") ms  ($(ratio "$plain" "$native")x native; goal at most ${GOAL_RATIO}x)"
echo "  ARM program, alignment checked:  $(ms "$aligned") ms  ($(ratio "$aligned" "$native")x native)"
echo "  instructions: $instructions ($(awk -v n="$instructions" -v us="$plain" 'BEGIN {printf "%.0f", n / us}') M/s emulated)"
