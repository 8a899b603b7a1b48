# The settings files the updater could not write on the device: it says nothing of them, as a
# device does, and the runner names each one and what stopped it.
source "$(dirname "$0")/lib.sh"

# Permissions stop no one running as root: the folder case then runs as nobody, or is skipped.
AS_USER=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$WORK"
fi

sim init "$WORK/template"
expect_status 0 "init"
echo "outside the device" >"$WORK/outside"
NAND=files/NANDFlash

# What is done to the device's NAND folder.
nand_a_file() { rm -rf "${DEV:?}/$NAND"; echo "not a folder" >"$DEV/$NAND"; }
lan2_read_only() { chmod a-w "$DEV/$NAND/lan2"; }
lan1_a_link_outside() { rm "$DEV/$NAND/lan1"; ln -s "$WORK/outside" "$DEV/$NAND/lan1"; }
nand_not_writable() { chmod a-w "$DEV/$NAND"; }

# case | damage | the files named | why
CASES=(
  "NANDFlash a file|nand_a_file|lan1 lan2 lan3 autolaunch|\\NANDFlash is a file, not a folder"
  "lan2 read-only|lan2_read_only|lan2|\\NANDFlash\\lan2 is read-only"
  "lan1 a link leading outside|lan1_a_link_outside|lan1|\\NANDFlash\\lan1 is a link leading outside the device folder"
  "NANDFlash not writable|nand_not_writable|lan1 lan2 lan3 autolaunch|the folder \\NANDFlash cannot be written"
)
DEV="$WORK/dev"
for entry in "${CASES[@]}"; do
  IFS='|' read -r name damage named why <<<"$entry"
  runner=("$SIM")
  rm -rf "$DEV"
  cp -a "$WORK/template" "$DEV"
  if [ "$damage" = nand_not_writable ] && [ "$(id -u)" -eq 0 ]; then
    [ "${#AS_USER[@]}" -gt 0 ] || { echo "skipped $name: running as root without setpriv"; continue; }
    runner=("${AS_USER[@]}" "$SIM")
    chown -R 65534:65534 "$DEV"
  fi
  $damage

  "${runner[@]}" run --no-wait --device "$DEV" -- -s >"$WORK/out" 2>"$WORK/err" </dev/null
  status=$?
  expect_status 0 "run with $name"
  expect_not_in "$WORK/out" "NANDFlash" "the updater's own output with $name"
  count=0
  for file in $named; do
    expect_in "$WORK/err" "fwupdate-sim: the device could not write \\NANDFlash\\$file: $why" "run with $name"
    count=$((count + 1))
  done
  [ "$(grep -c 'could not write' "$WORK/err")" -eq "$count" ] || {
    cat "$WORK/err" >&2
    fail "run with $name: not one line for each of $named"
  }
  [ "$(cat "$WORK/outside")" = "outside the device" ] || fail "run with $name wrote outside the folder"
  show_device "$DEV"
  expect_in "$WORK/show" "Image: this payload's, verified" "show after the run with $name"
done
exit 0
