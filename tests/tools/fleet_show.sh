# show over a fleet: one row per device (what the chips hold, the last run, a device that does
# not start and an interrupted NAND format marked), the same records as JSON, --check's status,
# and one folder still giving the full report.
source "$(dirname "$0")/lib.sh"

# A small fleet: updated, never run, cut while programming (halfway through flash 1 block 7),
# first release cut while formatting (after 300 NAND blocks, once the update's NOR requests are
# done).
F="$WORK/fleet"
mkdir "$F"
sim init "$F/updated" && sim run --no-wait --device "$F/updated" -- -s
expect_status 0 "the update"
sim init "$F/never"
in_block7=$(requests_before_sector 1 $((7 * SECTORS_PER_BLOCK + SECTORS_PER_BLOCK / 2)))
sim init "$F/cut" && sim run --no-wait --device "$F/cut" --fault "power:$in_block7" -- -s
expect_status 3 "the cut while programming"
sim init --legacy "$F/format" && sim run --no-wait --device "$F/format" --fault "power:$((UPDATE_REQUESTS + 300))" -- -s
expect_status 3 "the cut while formatting"
DEVICES=("$F/updated" "$F/never" "$F/cut" "$F/format")

sim show "${DEVICES[@]}"
expect_status 0 "show over the fleet"
cp "$WORK/out" "$WORK/table"
[ "$(wc -l <"$WORK/table")" -eq 5 ] || { cat "$WORK/table" >&2; fail "not a header and one row per device"; }
read -r -a header <"$WORK/table"
[ "${header[*]}" = 'DEVICE MODEL REGISTRY CHIPS VERIFIED RESTART LAST RUN WHEN' ] || fail "header: ${header[*]}"
# DEVICE  CHIPS  VERIFIED  LAST-RUN  ATTENTION (the text after the time; "-": none)
while read -r name chips verified last attention; do
  row=$(grep "^$F/$name " "$WORK/table") || fail "no row for $name"
  read -r -a cells <<<"$row"
  [ "${cells[3]} ${cells[4]} ${cells[6]}" = "$chips $verified $last" ] ||
    fail "$name: chips, verified, last run: ${cells[3]} ${cells[4]} ${cells[6]}"
  rest="${cells[*]:8}"
  [ "$attention" = - ] && attention=
  [ "$rest" = "$attention" ] || fail "$name: attention '$rest', expected '$attention'"
done <<TABLE
updated $PAYLOAD_VERSION yes updated   -
never   other   no  never     -
cut     damaged no  power-cut DOES NOT START: its image is damaged (first damaged block: flash 1 block 7)
format  $PAYLOAD_VERSION yes power-cut NAND FORMAT INTERRUPTED after 300 of 2048 blocks
TABLE

# --check: status 1 while any device's chips lack this payload's verified image.
# ARGUMENTS (comma-separated, relative to the fleet)  STATUS
while read -r which want; do
  args=()
  for dir in ${which//,/ }; do args+=("$F/$dir"); done
  sim show --check "${args[@]}"
  expect_status "$want" "show --check $which"
done <<'TABLE'
updated,never,cut,format 1
updated,format           0
never                    1
updated                  0
TABLE
# One folder: the full report, with the runs.
sim show "$F/cut"
expect_status 0 "show of one device"
expect_in "$WORK/out" 'NOR flash, one character per block' "show of one device"
expect_in "$WORK/out" ' power-cut "V1.1" -> "V1.1"' "show of one device's runs"

# JSON of the same fleet plus a folder of a hostile name; a folder that is no device: status 2.
hostile=$(printf '%s/we"ird\\ name\n\t\001\377' "$F")
sim init "$hostile" && sim run --no-wait --device "$hostile" -- -s
expect_status 0 "the update of the hostile folder"
mkdir "$F/empty"
sim show --json "${DEVICES[@]}" "$hostile" "$F/empty"
expect_status 2 "show --json with a folder that is no device"
python3 - "$WORK/out" "$F" <<'PY' || fail "show --json"
import json, sys
records = json.load(open(sys.argv[1], encoding="utf-8"))
fleet = sys.argv[2]
want = [  # folder, chips, verified, starts, nand interrupted, last outcome
    ("updated", "payload", True, True, False, "updated"),
    ("never", "other", False, True, False, None),
    ("cut", "damaged", False, False, False, "power-cut"),
    ("format", "payload", True, True, True, "power-cut"),
    ('we"ird\\ name\n\t\x01\ufffd', "payload", True, True, False, "updated"),
]
assert len(records) == 6, len(records)
for record, (name, chips, verified, starts, nand, last) in zip(records, want):
    got = (record["folder"], record["chips"], record["verified"], record["starts"],
           record["nandFormatInterrupted"], record["lastRun"] and record["lastRun"]["outcome"])
    assert got == (fleet + "/" + name, chips, verified, starts, nand, last), got
    assert record["model"] and record["registryVersion"], record
assert records[2]["damagedImage"] == {"chip": 1, "block": 7}, records[2]
assert records[3]["nandBlocksErased"] == 300, records[3]
assert records[3]["history"][0]["versionBefore"] == "V1.0", records[3]
assert records[5]["folder"] == fleet + "/empty" and "error" in records[5], records[5]
PY
# One device alone escapes what its registry holds as the table does: no escape sequence reaches
# the terminal.
sed -i "s/^\"Version\"=\"$PAYLOAD_VERSION\"\$/\"Version\"=\"V9\x1b]0;title\x07\"/" "$F/never/registry.reg"
sim show "$F/never"
expect_status 0 "show of a device whose version holds control characters"
expect_in "$WORK/out" 'Version: V9\x1b]0;title\x07' "the escaped version"
! grep -q "$(printf '\033')" "$WORK/out" || fail "an escape character reached the output"

# The table stays one line per device whatever the folder's name.
sim show "$F/updated" "$hostile"
[ "$(wc -l <"$WORK/out")" -eq 3 ] || { cat -A "$WORK/out" >&2; fail "the hostile name broke the table"; }
exit 0
