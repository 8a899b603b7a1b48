#!/usr/bin/env bash
# Times a whole silent fwupdate-sim run beside writing the same image with dd and checking it with
# cmp, once with dd's conv=fsync (the runner syncs the chips it saves) and once without.
#
# Usage: bench/whole_run.sh [PATH-TO-fwupdate-sim]   (default: build/default/fwupdate-sim)
# Builds nothing. The three sides take turns, RUNS times each on fresh copies; the medians and
# the run's ratio to each dd side are printed. Figures only: the exit status says whether the
# runs worked, never how fast they were.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sim=${1:-$repo/build/default/fwupdate-sim}
readonly RUNS=9
readonly FLASH1_RESERVED_BYTES=$((0xC0000))
# At most the run's time against dd conv=fsync + cmp, and 1.4 times plain dd + cmp.
readonly TARGET_FSYNC=1.0
readonly TARGET_PLAIN=1.4

if [[ ! -x $sim ]]; then
  echo "whole_run.sh: $sim is not an executable fwupdate-sim (build it first)" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/fw_whole_run.XXXXXX")
trap 'rm -rf "$work"' EXIT

now_us() { echo "${EPOCHREALTIME/./}"; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.1f", us / 1000}'; }

# The image and a pristine device to copy chip files from (none of this is timed).
"$sim" payload --extract "$work/payload" >/dev/null
image=$work/payload/image.bin
image_bytes=$(stat -c %s "$image")
"$sim" init "$work/pristine" 2>/dev/null
chip_bytes=$(stat -c %s "$work/pristine/nor1.bin")
first=$((chip_bytes - FLASH1_RESERVED_BYTES))
((first > image_bytes)) && first=$image_bytes
rest=$((image_bytes - first))
# The image pieces as they land on the two chips.
head -c "$first" "$image" >"$work/piece1"
tail -c "+$((first + 1))" "$image" >"$work/piece2"

# dd onto fresh copies of new chip files, then cmp against the pieces; CONV (fsync, or nothing)
# joins conv=notrunc in both writes. Prints the microseconds it took.
dd_and_cmp() {  # COPY-FOLDER [CONV]
  local copy=$1 flag=${2:-} start end
  mkdir "$copy"
  cp "$work/pristine/nor1.bin" "$work/pristine/nor2.bin" "$copy/"
  # On the disk before the clock starts, as a device's chips are after init: each side writes
  # back only what it changes.
  sync "$copy/nor1.bin" "$copy/nor2.bin"
  start=$(now_us)
  dd if="$image" of="$copy/nor1.bin" bs=1M count="$first" seek="$FLASH1_RESERVED_BYTES" \
    iflag=count_bytes oflag=seek_bytes conv=notrunc${flag:+,$flag} status=none
  if ((rest > 0)); then
    dd if="$image" of="$copy/nor2.bin" bs=1M skip="$first" count="$rest" \
      iflag=skip_bytes,count_bytes conv=notrunc${flag:+,$flag} status=none
  fi
  cmp -n "$first" -i "$FLASH1_RESERVED_BYTES:0" "$copy/nor1.bin" "$work/piece1"
  cmp -n "$rest" "$copy/nor2.bin" "$work/piece2"
  end=$(now_us)
  rm -rf "$copy"
  echo $((end - start))
}

run_times=()
fsync_times=()
plain_times=()
for ((i = 1; i <= RUNS; i++)); do
  device=$work/device$i
  "$sim" init "$device" 2>/dev/null
  start=$(now_us)
  status=0
  "$sim" run --device "$device" --no-wait -- -s >"$work/console$i" 2>"$work/stderr$i" </dev/null ||
    status=$?
  end=$(now_us)
  if ((status != 0)); then
    echo "whole_run.sh: run $i ended with status $status:" >&2
    cat "$work/stderr$i" >&2
    exit 1
  fi
  if ! cmp -s -n "$first" -i "$FLASH1_RESERVED_BYTES:0" "$device/nor1.bin" "$work/piece1" ||
    ! cmp -s -n "$rest" "$device/nor2.bin" "$work/piece2"; then
    echo "whole_run.sh: run $i left chips that do not hold the image" >&2
    exit 1
  fi
  run_times+=($((end - start)))
  rm -rf "$device"
  fsync_times+=("$(dd_and_cmp "$work/fsync$i" fsync)")
  plain_times+=("$(dd_and_cmp "$work/plain$i")")
done

all() { for t in "$@"; do printf '%s ' "$(ms "$t")"; done; }
run=$(median "${run_times[@]}")
fsync=$(median "${fsync_times[@]}")
plain=$(median "${plain_times[@]}")
echo "image: $image_bytes bytes ($first on flash 1 from $FLASH1_RESERVED_BYTES, $rest on flash 2)"
echo "fwupdate-sim run --no-wait -- -s: median $(ms "$run") ms of $RUNS ($(all "${run_times[@]}")ms)"
echo "dd conv=fsync + cmp:             median $(ms "$fsync") ms of $RUNS ($(all "${fsync_times[@]}")ms)"
echo "dd + cmp:                        median $(ms "$plain") ms of $RUNS ($(all "${plain_times[@]}")ms)"
awk -v r="$run" -v f="$fsync" -v p="$plain" -v tf="$TARGET_FSYNC" -v tp="$TARGET_PLAIN" 'BEGIN {
  printf "ratio run / dd conv=fsync + cmp: %.2fx (target %.1fx: %s)\n", r / f, tf, r / f <= tf ? "within" : "over"
  printf "ratio run / dd + cmp:            %.2fx (target %.1fx: %s)\n", r / p, tp, r / p <= tp ? "within" : "over"
}'
