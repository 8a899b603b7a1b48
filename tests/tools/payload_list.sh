# payload lists the four embedded entries and writes them out byte for byte.
source "$(dirname "$0")/lib.sh"

sim payload --extract "$WORK/out-dir"
expect_status 0 "payload --extract"
[ "$(wc -l <"$WORK/out")" -eq 4 ] || { cat "$WORK/out" >&2; fail "payload: not four lines"; }
for entry in "FIRMWARE 101 image.bin" "FIRMWARE 105 description.reg" "DRIVER 102 norfmd.dll" \
             "DRIVER 106 fsdcs.dll"; do
  read -r type id name <<<"$entry"
  size=$(awk -v t="$type" -v i="$id" '$1 == t && $2 == i { print $3 }' "$WORK/out")
  [ -n "$size" ] || { cat "$WORK/out" >&2; fail "payload: no $type $id"; }
  [ "$size" -gt 0 ] || fail "payload: $type $id is empty"
  file="$WORK/out-dir/$name"
  [ "$(stat -c %s "$file")" -eq "$size" ] || fail "payload: $file does not hold $size bytes"
done
head -c 2 "$WORK/out-dir/norfmd.dll" | grep -q '^MZ' || fail "payload: the driver is no library"
grep -q '"Version"' "$WORK/out-dir/description.reg" || fail "payload: the description has no Version"
exit 0
