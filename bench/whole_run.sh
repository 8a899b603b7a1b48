#!/usr/bin/env bash
# Times a whole silent fwupdate-sim run beside writing the same image with dd and checking it with cmp.
#
# Usage: bench/whole_run.sh [PATH-TO-fwupdate-sim]   (default: build/default/fwupdate-sim)
# Builds nothing. Each side runs RUNS times on fresh copies; the medians and their ratio are
# printed. Figures only: the exit status says whether the runs worked, never how fast they were.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sim=${1:-$repo/build/default/fwupdate-sim}
readonly RUNS=5
readonly FLASH1_RESERVED_BYTES=$((0xC0000))
readonly TARGET_RATIO=1.3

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

run_times=()
dd_times=()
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

  copy=$work/copy$i
  mkdir "$copy"
  cp "$work/pristine/nor1.bin" "$work/pristine/nor2.bin" "$copy/"
  start=$(now_us)
  dd if="$image" of="$copy/nor1.bin" bs=1M count="$first" seek="$FLASH1_RESERVED_BYTES" \
    iflag=count_bytes oflag=seek_bytes conv=notrunc status=none
  if ((rest > 0)); then
    dd if="$image" of="$copy/nor2.bin" bs=1M skip="$first" count="$rest" \
      iflag=skip_bytes,count_bytes conv=notrunc status=none
  fi
  cmp -n "$first" -i "$FLASH1_RESERVED_BYTES:0" "$copy/nor1.bin" "$work/piece1"
  cmp -n "$rest" "$copy/nor2.bin" "$work/piece2"
  end=$(now_us)
  dd_times+=($((end - start)))
  rm -rf "$copy"
done

run=$(median "${run_times[@]}")
dd=$(median "${dd_times[@]}")
echo "image: $image_bytes bytes ($first on flash 1 from $FLASH1_RESERVED_BYTES, $rest on flash 2)"
echo "fwupdate-sim run --no-wait -- -s: median $(ms "$run") ms of $RUNS" \
  "($(for t in "${run_times[@]}"; do printf '%s ' "$(ms "$t")"; done)ms)"
echo "dd + cmp:                        median $(ms "$dd") ms of $RUNS" \
  "($(for t in "${dd_times[@]}"; do printf '%s ' "$(ms "$t")"; done)ms)"
awk -v r="$run" -v d="$dd" -v t="$TARGET_RATIO" 'BEGIN {
  ratio = r / d
  printf "ratio run / dd+cmp: %.2fx (target %.1fx: %s)\n", ratio, t, ratio <= t ? "within" : "over"
}'
