# show over a fleet: one row per device (what the chips hold, the last run, a device that does
# not start, one of another model and an interrupted NAND format marked), the same records as
# JSON, --check's status, and one folder still giving the full report.
source "$(dirname "$0")/lib.sh"

# A small fleet: updated, never run, cut while programming (halfway through flash 1 block 7),
# first release cut while formatting (after 300 NAND blocks, once the update's NOR requests are
# done), and one of another model that was never run.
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
sim init "$F/other"
sed -i 's/^"SysObjectID"="\(.*\)"$/"SysObjectID"="\19"/' "$F/other/registry.reg"
DEVICES=("$F/updated" "$F/never" "$F/cut" "$F/format" "$F/other")

sim show "${DEVICES[@]}"
expect_status 0 "show over the fleet"
cp "$WORK/out" "$WORK/table"
[ "$(wc -l <"$WORK/table")" -eq 6 ] || { cat "$WORK/table" >&2; fail "not a header and one row per device"; }
read -r -a header <"$WORK/table"
[ "${header[*]}" = 'DEVICE SYSOBJECTID REGISTRY CHIPS VERIFIED RESTART LAST RUN WHEN' ] || fail "header: ${header[*]}"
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
other   other   no  never     WRONG MODEL: this payload is not for SysObjectID 1.3.6.1.4.1.5307.11.26409 (the update refuses it)
TABLE

# --check: status 1 while any device's chips lack this payload's verified image.
# ARGUMENTS (comma-separated, relative to the fleet)  STATUS
while read -r which want; do
  args=()
  for dir in ${which//,/ }; do args+=("$F/$dir"); done
  sim show --check "${args[@]}"
  expect_status "$want" "show --check $which"
done <<'TABLE'
updated,never,cut,format,other 1
updated,format           0
never                    1
updated                  0
TABLE
# One folder: the full report, with the runs.
sim show "$F/cut"
expect_status 0 "show of one device"
expect_in "$WORK/out" 'NOR flash, one character per block' "show of one device"
expect_in "$WORK/out" ' power-cut "V1.1" -> - (registry "V1.1")' "show of one device's runs"
sim show "$F/other"
expect_in "$WORK/out" 'SysObjectID: 1.3.6.1.4.1.5307.11.26409 (not a model this payload is for: the update refuses it)' "show of the other model"

# JSON of the same fleet plus a folder of a hostile name; a folder that is no device: status 2.
hostile=$(printf '%s/we"ird\\ name\n\t\001\377' "$F")
sim init "$hostile" && sim run --no-wait --device "$hostile" -- -s
expect_status 0 "the update of the hostile folder"
mkdir "$F/empty"
sim show --json "${DEVICES[@]}" "$hostile" "$F/empty"
expect_status 2 "show --json with a folder that is no device"
python3 - "$WORK/out" "$F" "$PAYLOAD_VERSION" <<'PY' || fail "show --json"
import json, sys
records = json.load(open(sys.argv[1], encoding="utf-8"))
fleet, version = sys.argv[2], sys.argv[3]
want = [  # folder, chips, verified, starts, running, wrong model, nand interrupted, last outcome
    ("updated", "payload", True, True, True, False, False, "updated"),
    ("never", "other", False, True, True, False, False, None),
    ("cut", "damaged", False, False, False, False, False, "power-cut"),
    ("format", "payload", True, True, True, False, True, "power-cut"),
    ("other", "other", False, True, True, True, False, None),
    ('we"ird\\ name\n\t\x01\ufffd', "payload", True, True, True, False, False, "updated"),
]
assert len(records) == 7, len(records)
for record, (name, chips, verified, starts, running, wrong, nand, last) in zip(records, want):
    got = (record["folder"], record["chips"], record["verified"], record["starts"],
           record["running"], record["wrongModel"], record["nandFormatInterrupted"],
           record["lastRun"] and record["lastRun"]["outcome"])
    assert got == (fleet + "/" + name, chips, verified, starts, running, wrong, nand, last), got
    assert record["sysObjectId"] and record["modelName"] and record["registryVersion"], record
# What the chips hold: this payload's, the version the device started with, or no whole image.
assert [r["chipsVersion"] for r in records[:5]] == [version, "V1.1", None, version, "V1.1"], records
assert records[2]["damagedImage"] == {"chip": 1, "block": 7}, records[2]
assert records[2]["lastRun"]["chipsVersion"] is None, records[2]
assert records[3]["nandBlocksErased"] == 300, records[3]
assert records[3]["history"][0]["registryVersion"]["before"] == "V1.0", records[3]
assert records[6]["folder"] == fleet + "/empty" and "error" in records[6], records[6]
PY
# One device alone escapes what its registry holds as the table does: no escape sequence reaches
# the terminal.
# (whatever version the device was made with: a new device's, not the payload's)
sed -i 's/^"Version"="[^"]*"$/"Version"="V9\x1b]0;title\x07"/' "$F/never/registry.reg"
grep -q 'title' "$F/never/registry.reg" || fail "the version was not staged"
sim show "$F/never"
expect_status 0 "show of a device whose version holds control characters"
expect_in "$WORK/out" 'Version: V9\x1b]0;title\x07' "the escaped version"
! grep -q "$(printf '\033')" "$WORK/out" || fail "an escape character reached the output"

# The table stays one line per device whatever the folder's name.
sim show "$F/updated" "$hostile"
[ "$(wc -l <"$WORK/out")" -eq 3 ] || { cat -A "$WORK/out" >&2; fail "the hostile name broke the table"; }
exit 0
