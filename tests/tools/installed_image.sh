#!/usr/bin/env bash
# The device remembers the image a run installed: a run records it in the state, and show (text,
# --json, --check), the fleet table and restart judge the chips against that record. A folder
# without the record (made before it) still reads, against this runner's payload. With the ARM
# program: a copy carrying another release, of another image length, run with --program on a
# fleet, then show, restart, and a run with this runner's own payload.
# bash installed_image.sh FWUPDATE-SIM ARM-PROGRAM
source "$(dirname "$0")/lib.sh"
ARM=${2:-}
IMAGE_CRC=$(payload_crc32 FIRMWARE 101)

# What a row of the fleet table holds, blanks squeezed: DEVICE SYSOBJECTID REGISTRY CHIPS ...
fleet_row() {  # DIR: from $WORK/out
  awk -v dir="$1" '$1 == dir' "$WORK/out" | tr -s ' '
}
# A folder as one made before the record: the state without its installed_* lines.
older_copy() {  # FROM TO
  cp -a "$1" "$2"
  awk '/^# installed_image:/ { skip = 1; next } skip && /^#   / { next } { skip = 0 } !/^installed_/' \
    "$1/state" >"$2/state"
  ! grep -q installed "$2/state" || fail "the older copy of $1 keeps a record"
}

# This runner's own payload: recorded as installed by no program file.
"$SIM" init "$WORK/dev" >/dev/null 2>&1 || fail "init"
sim run --device "$WORK/dev" --no-wait -- -s
expect_status 0 "a run"
grep -qx "installed_image=$IMAGE_BYTES 0x$IMAGE_CRC" "$WORK/dev/state" ||
  fail "the state does not record this payload's image: $(grep installed_ "$WORK/dev/state")"
grep -qx "installed_version=$PAYLOAD_VERSION" "$WORK/dev/state" || fail "no installed_version"
grep -qx "installed_model=$PAYLOAD_MODEL" "$WORK/dev/state" || fail "no installed_model"
! grep -q "^installed_program=" "$WORK/dev/state" || fail "a run of the runner's own payload names a program"

# An older folder: read, said to have no record, and judged against this payload.
older_copy "$WORK/dev" "$WORK/old"
show_device "$WORK/old"
expect_in "$WORK/show" "Installed image: none recorded" "an older folder"
expect_in "$WORK/show" "Image: this payload's, verified (crc32 $IMAGE_CRC)" "an older folder"
sim show --check "$WORK/old"
expect_status 0 "show --check of an older folder"
sim restart "$WORK/old"
expect_status 0 "restart of an older folder"
expect_in "$WORK/err" "the device booted this payload's image" "restart of an older folder"

need_arm_program "$ARM"
skip_without_cpu
need_same_payload "$ARM"

# Another release in a copy of the program: the last character of the version changed.
case "$PAYLOAD_VERSION" in *4) OTHER=${PAYLOAD_VERSION%?}5 ;; *) OTHER=${PAYLOAD_VERSION%?}4 ;; esac
cp "$ARM" "$WORK/release.exe"
python3 "$(dirname "$0")/pe_patch.py" "$WORK/release.exe" payload "$OTHER" || fail "patching the payload"
sim inspect "$WORK/release.exe"
expect_status 0 "inspect of the other release"
expect_in "$WORK/out" "version $OTHER" "inspect of the other release"
read -r OTHER_BYTES OTHER_CRC < <(awk '$1 == "FIRMWARE" && $2 == 101 { print $3, $5 }' "$WORK/out")
[ "$OTHER_BYTES" -lt "$IMAGE_BYTES" ] || fail "the other release's image is not shorter"
PROGRAM_CRC=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' \
  "$WORK/release.exe")

for dev in f1 f2; do
  "$SIM" init "$WORK/$dev" >/dev/null 2>&1 || fail "init $dev"
  sim run --device "$WORK/$dev" --program "$WORK/release.exe" --no-wait --report "$WORK/$dev.json" -- -s
  expect_status 0 "the other release on $dev"
  expect_in "$WORK/$dev.json" '"outcome":"updated"' "the report of $dev"
  expect_in "$WORK/$dev.json" "\"chipsVersion\":\"$OTHER\"" "the report of $dev"
done
grep -qx "installed_program=0x$PROGRAM_CRC release.exe" "$WORK/f1/state" || fail "no installed_program"
# The version a new device's registry holds, whatever this payload's is.
BEFORE=$(sed -n 's/^"Version"="\(.*\)"\r\{0,1\}$/\1/p' "$WORK/f2/registry.reg")
[ -n "$BEFORE" ] || fail "no Version in a new device's registry"
[ "$(last_run "$WORK/f1")" = "updated \"$BEFORE\" -> \"$OTHER\" (registry \"$BEFORE\" until the next start)" ] ||
  fail "the history of the other release's run: $(last_run "$WORK/f1")"

show_device "$WORK/f1"
expect_in "$WORK/show" "Image: $OTHER's, verified (crc32 $OTHER_CRC): $OTHER_BYTES bytes from flash 1 offset 0x000C0000 to flash " \
  "show of the other release"
expect_in "$WORK/show" ", installed by run --program release.exe (crc32 $PROGRAM_CRC); a run with this fwupdate-sim would install $PAYLOAD_VERSION" \
  "show of the other release"
expect_not_in "$WORK/show" "damaged" "show of the other release"
sim show --check "$WORK/f1" "$WORK/f2"
expect_status 0 "show --check of the fleet"
[ "$(fleet_row "$WORK/f1" | cut -d ' ' -f 3-7)" = "$BEFORE $OTHER yes yes updated" ] ||
  fail "the fleet row: $(fleet_row "$WORK/f1")"
sim show --json "$WORK/f1"
expect_in "$WORK/out" "\"chips\":\"payload\",\"chipsVersion\":\"$OTHER\",\"verified\":true" "show --json"
expect_in "$WORK/out" "\"version\":\"$OTHER\",\"thisPayloads\":false,\"program\":{\"name\":\"release.exe\"" "show --json"
expect_in "$WORK/out" '"starts":true' "show --json"

# The restart boots the release the device was given.
sim restart "$WORK/f1"
expect_status 0 "restart"
expect_in "$WORK/err" "the device booted $OTHER's image, installed by run --program release.exe" "restart"
grep -qx "\"Version\"=\"$OTHER\"" "$WORK/f1/registry.reg" || fail "restart: the registry's Version is not $OTHER"
sim show "$WORK/f1" "$WORK/f2"
[ "$(fleet_row "$WORK/f1" | cut -d ' ' -f 3-6)" = "$OTHER $OTHER yes no" ] ||
  fail "the fleet row after the restart: $(fleet_row "$WORK/f1")"

# A run with this runner's own payload installs it again, and its record replaces the other.
sim run --device "$WORK/f1" --no-wait -- -s
expect_status 0 "a run with the runner's payload after the other release"
grep -qx "installed_image=$IMAGE_BYTES 0x$IMAGE_CRC" "$WORK/f1/state" || fail "the record was not replaced"
! grep -q "^installed_program=" "$WORK/f1/state" || fail "the record of the runner's payload names a program"
show_device "$WORK/f1"
expect_in "$WORK/show" "Image: this payload's, verified (crc32 $IMAGE_CRC)" "show after the runner's run"
sim restart "$WORK/f1"
expect_in "$WORK/err" "the device booted this payload's image" "restart after the runner's run"
grep -qx "\"Version\"=\"$PAYLOAD_VERSION\"" "$WORK/f1/registry.reg" || fail "the registry's Version"

# The other release's device as an older folder: without the record, only this payload is known.
older_copy "$WORK/f2" "$WORK/f2-old"
show_device "$WORK/f2-old"
expect_in "$WORK/show" "Installed image: none recorded" "an older folder of the other release"
expect_not_in "$WORK/show" "Image: this payload's, verified" "an older folder of the other release"
sim show --check "$WORK/f2-old"
expect_status 1 "show --check of an older folder of the other release"
sim restart "$WORK/f2-old"
expect_status 0 "restart of an older folder of the other release"
expect_in "$WORK/err" "the chips do not hold this payload's image, verified" "restart of an older folder"
echo "ok: the installed image"
