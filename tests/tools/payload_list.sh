# payload lists the four embedded entries and writes them out byte for byte.
source "$(dirname "$0")/lib.sh"

sim payload --extract "$WORK/out-dir"
expect_status 0 "payload --extract"
[ "$(wc -l <"$WORK/out")" -eq 5 ] || { cat "$WORK/out" >&2; fail "payload: not five lines"; }
# The description's model and version first, as the operator will read them on the device.
head -n 1 "$WORK/out" | grep -qx 'model VX-2650-CE, version V1.1' ||
  { cat "$WORK/out" >&2; fail "payload: no model and version line"; }
for entry in "FIRMWARE 101 image.bin" "FIRMWARE 105 description.reg" "DRIVER 102 norfmd.dll" \
             "DRIVER 106 fsdcs.dll"; do
  read -r type id name <<<"$entry"
  size=$(awk -v t="$type" -v i="$id" '$1 == t && $2 == i { print $3 }' "$WORK/out")
  [ -n "$size" ] || { cat "$WORK/out" >&2; fail "payload: no $type $id"; }
  [ "$size" -gt 0 ] || fail "payload: $type $id is empty"
  file="$WORK/out-dir/$name"
  [ "$(stat -c %s "$file")" -eq "$size" ] || fail "payload: $file does not hold $size bytes"
  # The CRC-32 the build recorded is the one of the bytes written out.
  crc=$(awk -v t="$type" -v i="$id" '$1 == t && $2 == i && $4 == "crc32" { print $5 }' "$WORK/out")
  actual=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$file")
  [ "$crc" = "$actual" ] || fail "payload: $type $id lists crc32 '$crc', its bytes have $actual"
done
head -c 2 "$WORK/out-dir/norfmd.dll" | grep -q '^MZ' || fail "payload: the driver is no library"
grep -q '"Version"' "$WORK/out-dir/description.reg" || fail "payload: the description has no Version"
exit 0
