# payload lists the four embedded entries and writes them out byte for byte.
source "$(dirname "$0")/lib.sh"

sim payload --extract "$WORK/out-dir"
expect_status 0 "payload --extract"
[ "$(wc -l <"$WORK/out")" -eq 5 ] || { cat "$WORK/out" >&2; fail "payload: not five lines"; }
# The description's model and version first, as the operator will read them on the device.
[ "$(head -n 1 "$WORK/out")" = "model $PAYLOAD_MODEL, version $PAYLOAD_VERSION" ] ||
  { cat "$WORK/out" >&2; fail "payload: no model and version line"; }
for entry in "FIRMWARE 101 image.bin" "FIRMWARE 105 description.reg" "DRIVER 102 norfmd.dll" \
             "DRIVER 106 fsdcs.dll"; do
  read -r type id name <<<"$entry"
  size=$(awk -v t="$type" -v i="$id" '$1 == t && $2 == i { print $3 }' "$WORK/out")
  [ -n "$size" ] || { cat "$WORK/out" >&2; fail "payload: no $type $id"; }
  [ "$size" -gt 0 ] || fail "payload: $type $id is empty"
  [ "$size" -eq "$(payload_size "$type" "$id")" ] || fail "payload: $type $id lists $size bytes, the record $(payload_size "$type" "$id")"
  file="$WORK/out-dir/$name"
  [ "$(stat -c %s "$file")" -eq "$size" ] || fail "payload: $file does not hold $size bytes"
  cmp -s "$file" "$PAYLOAD_DIR/$name" || fail "payload: $file is not the build's $name"
  # The CRC-32 the build recorded is the one of the bytes written out.
  crc=$(awk -v t="$type" -v i="$id" '$1 == t && $2 == i && $4 == "crc32" { print $5 }' "$WORK/out")
  [ "$crc" = "$(payload_crc32 "$type" "$id")" ] || fail "payload: $type $id lists crc32 '$crc', the record $(payload_crc32 "$type" "$id")"
  actual=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$file")
  [ "$crc" = "$actual" ] || fail "payload: $type $id lists crc32 '$crc', its bytes have $actual"
done
head -c 2 "$WORK/out-dir/norfmd.dll" | grep -q '^MZ' || fail "payload: the driver is no library"

# --json: the same rows as records.
cp "$WORK/out" "$WORK/listing"
sim payload --json
expect_status 0 "payload --json"
python3 - "$WORK/out" "$WORK/listing" <<'PY' || fail "payload --json differs from the listing"
import json, sys
listing = json.load(open(sys.argv[1]))
lines = open(sys.argv[2]).read().splitlines()
assert lines[0] == "model %s, version %s" % (listing["modelName"], listing["version"]), lines[0]
assert listing["matches"] is True and len(listing["entries"]) == len(lines) - 1, listing
for entry, line in zip(listing["entries"], lines[1:]):
    row = [entry["type"], str(entry["id"]), str(entry["size"]), "crc32", entry["crc32"],
           "actual", entry["actualCrc32"]]
    assert line.split() == row and entry["actualSize"] == entry["size"] and entry["matches"], (line, entry)
PY
grep -q '"Version"' "$WORK/out-dir/description.reg" || fail "payload: the description has no Version"

# inspect names the file it cannot read as it was given, and reads no FIFO.
mkfifo "$WORK/fifo.exe"
for file in "$WORK/no/such.exe" "$WORK/fifo.exe" "$WORK/out-dir/image.bin"; do
  sim inspect "$file"
  expect_status 2 "inspect $file"
  expect_one_error_line "inspect $file"
  expect_in "$WORK/err" "$file" "inspect $file"
done

# A folder that holds files is not written into without --force: an edited description stays.
sed -i 's/"Version"="[^"]*"/"Version"="V9.9"/' "$WORK/out-dir/description.reg"
mkdir "$WORK/other" && cp "$WORK/out-dir/description.reg" "$WORK/other/"
for dir in out-dir other; do
  sim payload --extract "$WORK/$dir"
  expect_status 2 "payload --extract into a folder that holds files"
  expect_one_error_line "payload --extract into a folder that holds files"
  expect_in "$WORK/err" "will not extract the payload to $WORK/$dir: the folder holds " "payload --extract into $dir"
  expect_in "$WORK/err" "which it would overwrite; give an empty or new folder, or --force" "payload --extract into $dir"
  grep -q '"Version"="V9.9"' "$WORK/$dir/description.reg" || fail "payload --extract overwrote $dir"
done
[ "$(ls "$WORK/other")" = description.reg ] || fail "payload --extract wrote beside a refusal"
sim payload --extract "$WORK/out-dir" --force
expect_status 0 "payload --extract --force"
grep -q '"Version"="V9.9"' "$WORK/out-dir/description.reg" &&
  fail "payload --extract --force left the edited description"
exit 0
