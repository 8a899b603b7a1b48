# A power cut during the first release's NAND flash low-level format: show says how far it got,
# that the NAND file system would be damaged, and that the files the folder keeps in \NANDFlash
# would not survive on a device.
source "$(dirname "$0")/lib.sh"

# The update's NOR requests end with the image's last read-back (request 98,645 for the default
# image); each later one erases a NAND block.
for erased in 1 2047; do
  dev="$WORK/cut-$erased"
  sim init --legacy "$dev"
  sim run --no-wait --device "$dev" --fault "power:$((UPDATE_REQUESTS + erased))" -- -s
  expect_status 3 "cut after $erased NAND blocks"
  show_device "$dev"
  expect_in "$WORK/show" "  NAND flash low-level format interrupted after $erased of 2048 blocks: its file system would be damaged" \
    "show after the cut after $erased NAND blocks"
  expect_not_in "$WORK/show" 'formatted: no' "show after the cut after $erased NAND blocks"
  expect_in "$WORK/show" 'Settings files in \NANDFlash (kept in the folder; on a device they would not survive the interrupted NAND format):' \
    "show after the cut after $erased NAND blocks"
done

# A format that ran to its end leaves nothing to warn of.
sim init --legacy "$WORK/whole"
sim run --no-wait --device "$WORK/whole" -- -s
expect_status 0 "the legacy run"
show_device "$WORK/whole"
expect_in "$WORK/show" '  NAND flash low-level formatted: yes, 1 time' "show after the whole format"
expect_not_in "$WORK/show" 'would not survive' "show after the whole format"
exit 0
