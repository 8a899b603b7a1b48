#!/usr/bin/env bash
# Times a whole silent update run by the ARM program on the emulated CPU beside the same update run
# by the updater built into fwupdate-sim, on fresh copies of one device, in one run.
#
# Usage: bench/arm_run.sh [PATH-TO-fwupdate-sim [PATH-TO-ARM-PROGRAM]]
#   (defaults: build/default/fwupdate-sim, build/device-armv4i/fwupdate-armv4i-check.exe)
# Builds nothing. Each side runs RUNS times; the medians, the ratios and the instruction count are
# printed for the ARM program as it runs by default (alignment checked), with
# --no-check-alignment, and with --no-check-alignment plus a memory hook that checks nothing (the
# hook's own cost, which the check cannot go below). Figures only: the exit status says whether
# the runs worked, never how fast they were.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sim=${1:-$repo/build/default/fwupdate-sim}
arm=${2:-$repo/build/device-armv4i/fwupdate-armv4i-check.exe}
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
    env ${hook:+FWUPDATE_SIM_BENCH_ACCESS_HOOK=$hook} \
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

hook=
side native
native=$median_us
side arm --program "$arm"
aligned=$median_us
side plain --program "$arm" --no-check-alignment
plain=$median_us
hook=empty side hooked --program "$arm" --no-check-alignment
hooked=$median_us
cmp -s "$work/native.out" "$work/arm.out" || { echo "arm_run.sh: the transcripts differ" >&2; exit 1; }
instructions=$(grep -o 'ran [0-9,]* instructions' "$work/arm.err" | tr -dc '0-9')

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", a / b}'; }
echo "whole silent update, median of $RUNS runs each:"
echo "  native updater:                  $(ms "$native") ms"
echo "  ARM program, as by default:      $(ms "$aligned") ms  ($(ratio "$aligned" "$native")x native; goal at most ${GOAL_RATIO}x)"
echo "  --no-check-alignment:            $(ms "$plain") ms  (default: $(ratio "$aligned" "$plain")x this)"
echo "  the same, an empty memory hook:  $(ms "$hooked") ms  (default: $(ratio "$aligned" "$hooked")x this)"
echo "  instructions: $instructions ($(awk -v n="$instructions" -v us="$plain" 'BEGIN {printf "%.0f", n / us}') M/s emulated)"
