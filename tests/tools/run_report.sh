# run --report FILE: the outcome of each kind of run as the device saw it, with the exit status,
# the device and the times, the model and versions, the chips' image and whether the device
# starts, the faults and the transcript, as JSON that parses.
source "$(dirname "$0")/lib.sh"

# The image's CRC-32 as this build's payload records it, for the chips that hold it.
image_crc=$(payload_crc32 FIRMWARE 101)

# The program every report below names: this runner, by its own file, with its built-in payload.
runner_path=$(readlink -f "$SIM")
runner_crc=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$runner_path")

# One value of the report, by its path (a.b.0.c); "null" for JSON null. The report is read once
# into PATH=VALUE lines beside it, and again only when its bytes change.
field() {  # FILE PATH
  if ! cmp -s "$1" "$1.read"; then
    python3 - "$1" >"$1.fields" <<'PY' || return 1
import json, sys
def walk(path, value):
    if isinstance(value, dict) or isinstance(value, list):
        items = value.items() if isinstance(value, dict) else enumerate(value)
        for key, item in items:
            walk(path + [str(key)], item)
        return
    text = "null" if value is None else str(value).lower() if isinstance(value, bool) else str(value)
    print(".".join(path) + "=" + text.replace("\n", "\\n"))
walk([], json.load(open(sys.argv[1])))
PY
    cp "$1" "$1.read"
  fi
  grep -m 1 "^$2=" "$1.fields" | cut -d = -f 2- | grep . || { grep -q "^$2=$" "$1.fields" && echo; }
}

expect_field() {  # FILE PATH VALUE WHAT
  local got
  got=$(field "$1" "$2") || fail "$4: the report is no JSON with $2"
  [ "$got" = "$3" ] || fail "$4: $2 is '$got', expected '$3'"
}

# SETUP  ANSWERS  FAULTS (comma-separated)  STATUS  OUTCOME  REASON  FAULTS STRUCK  CHIPS VERIFIED
# STARTS (a read that failed once leaves the image whole but unproved: the updater fails,
# rightly). The write faults name the image's last sector; the cut and the end strike halfway
# through.
last=$(image_sector_place $((IMAGE_SECTORS - 1)))
middle=$((UPDATE_REQUESTS / 2))
while IFS='|' read -r setup answers faults expected outcome reason struck verified starts; do
  what="run ($setup, $answers, ${faults:-no faults})"
  dev="$WORK/dev"
  rm -rf "$dev" "$WORK/report.json"
  case $setup in
    legacy*) sim init --legacy "$dev" ;;
    *) sim init "$dev" ;;
  esac
  case $setup in
    other-model) sed -i 's/\(SysObjectID"="[0-9.]*\)"/\19"/' "$dev/registry.reg" ;;
    legacy-claimed) sed -i 's/^claim_marker=0$/claim_marker=1/' "$dev/state" ;;
    not-a-device) rm "$dev/nor2.bin" ;;
  esac
  args=()
  IFS=, read -ra list <<<"$faults"
  for fault in "${list[@]}"; do args+=(--fault "$fault"); done
  [ "$answers" = silent ] && args+=(-- -s)
  printf '%s' "$answers" >"$WORK/answers"
  "$SIM" run --no-wait --device "$dev" --report "$WORK/report.json" "${args[@]}" \
    <"$WORK/answers" >"$WORK/out" 2>"$WORK/err"
  status=$?
  expect_status "$expected" "$what"
  expect_field "$WORK/report.json" outcome "$outcome" "$what"
  expect_field "$WORK/report.json" reason "$reason" "$what"
  expect_field "$WORK/report.json" status "$expected" "$what"
  expect_field "$WORK/report.json" device "$dev" "$what"
  expect_field "$WORK/report.json" program.path "$runner_path" "$what"
  expect_field "$WORK/report.json" program.crc32 "$runner_crc" "$what"
  expect_field "$WORK/report.json" program.payloadVersion "$PAYLOAD_VERSION" "$what"
  expect_field "$WORK/report.json" checks.assumeRecovered false "$what"
  # The runner's line that says why, word for word, where there is a reason or a status 2.
  message=$(field "$WORK/report.json" message)
  if [ "$reason" = null ] && [ "$expected" != 2 ]; then
    [ "$message" = null ] || fail "$what: the message '$message' where nothing was refused"
  else
    grep -qxF "fwupdate-sim: $message" "$WORK/err" ||
      fail "$what: the message '$message' is no line of the runner's"
  fi
  python3 - "$WORK/report.json" <<'PY' || fail "$what: the times"
import json, re, sys
report = json.load(open(sys.argv[1]))
form = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"
assert re.fullmatch(form, report["started"]) and re.fullmatch(form, report["ended"]), report
assert report["started"] <= report["ended"], report
PY
  [ "$setup" = not-a-device ] && continue  # no updater ran: nothing more to say
  expect_field "$WORK/report.json" starts "$starts" "$what"
  expect_field "$WORK/report.json" sysObjectId.before \
    "$(sed -n 's/^"SysObjectID"="\(.*\)"$/\1/p' "$dev/registry.reg")" "$what"
  got_struck=$(python3 -c 'import json,sys; print(",".join(str(f["struck"]).lower() for f in json.load(open(sys.argv[1]))["faults"]))' "$WORK/report.json")
  [ "$got_struck" = "$struck" ] || fail "$what: faults struck '$got_struck', expected '$struck'"
  # The transcript is the console's, byte for byte.
  python3 -c 'import json,sys; sys.exit(json.load(open(sys.argv[1]))["transcript"] != open(sys.argv[2], encoding="utf-8", newline="").read())' \
    "$WORK/report.json" "$WORK/out" || fail "$what: the transcript differs from standard output"
  expect_field "$WORK/report.json" image.verified "$verified" "$what"
  if [ "$verified" = true ]; then
    expect_field "$WORK/report.json" image.crc32 "$image_crc" "$what"
  else
    [ "$(field "$WORK/report.json" image.crc32)" != "$image_crc" ] || fail "$what: the image's CRC-32"
  fi
  if [ "$outcome" = updated ]; then
    expect_field "$WORK/report.json" payload.version "$PAYLOAD_VERSION" "$what"
    expect_field "$WORK/report.json" payload.modelName "$PAYLOAD_MODEL" "$what"
    expect_field "$WORK/report.json" chipsVersion "$PAYLOAD_VERSION" "$what"
    # The registry takes the payload's values when the device boots its image: here only after
    # the first release's update, which the flash driver ends with a restart. Until then it
    # keeps what init wrote.
    case $setup in
      legacy*) model=$PAYLOAD_MODEL version=$PAYLOAD_VERSION ;;
      *) model=VX-2650-CE version=V1.1 ;;
    esac
    expect_field "$WORK/report.json" modelName.after "$model" "$what"
    expect_field "$WORK/report.json" registryVersion.after "$version" "$what"
  fi
done <<CASES
fresh|silent||0|updated|null||true|true
fresh|ynyn||0|updated|null||true|true
legacy|silent||0|updated|null||true|true
fresh|n||0|declined|null||false|true
fresh|||0|declined|null||false|true
other-model|silent||1|refused|wrong-model||false|true
fresh|silent|erase:1:6|1|unverified|erase-failed|true|false|false
fresh|silent|write:$last|1|unverified|verify-failed|true|false|false
fresh|silent|read:1:3000:1|1|unverified|read-failed|true|true|true
fresh|silent|power:$middle,write:$last|3|power-cut|null|true,false|false|false
fresh|silent|end:$middle|3|process-ended|null|true|false|false
legacy-claimed|silent||3|stopped-waiting|null||false|true
fresh|silent|power:999999999|2|updated|null|false|true|true
not-a-device|silent||2|not-run|runner-error||false|-
CASES

# A run on a device that does not start, refused, and then the run after its recovery: the
# report says which check was off.
sim init "$WORK/recovered"
sim run --no-wait --device "$WORK/recovered" --fault power:$middle -- -s
expect_status 3 "a cut to stage a device that does not start"
sim run --no-wait --device "$WORK/recovered" --report "$WORK/report.json" -- -s
expect_status 2 "a run on a device that does not start"
expect_field "$WORK/report.json" reason does-not-start "a run on a device that does not start"
expect_in "$WORK/err" "fwupdate-sim: $(field "$WORK/report.json" message)" "a run on a device that does not start"
expect_field "$WORK/report.json" checks.assumeRecovered false "a run on a device that does not start"
sim run --no-wait --device "$WORK/recovered" --assume-recovered --report "$WORK/report.json" -- -s
expect_status 0 "the run after a recovery"
expect_field "$WORK/report.json" checks.assumeRecovered true "the run after a recovery"
expect_field "$WORK/report.json" checks.alignment false "the run after a recovery"

# The model identifier a refusal names, and the faults and time of a run, are the device's.
sim init "$WORK/times"
sim run --no-wait --device "$WORK/times" --report "$WORK/report.json" -- -s
expect_status 0 "a silent update"
micros=$(field "$WORK/report.json" deviceTime.micros)
# At least its erases' time by the default model, 0.7 s a block.
[ "$micros" -ge $((IMAGE_BLOCKS * 700000)) ] || fail "a silent update's device time is $micros us"
expect_in "$WORK/err" "$(field "$WORK/report.json" deviceTime.text)" "the device time in words"

# Hostile registry values reach the report escaped: quotes, backslashes, 8-bit text.
sim init "$WORK/hostile"
sed -i 's/^"Version"="V1.1"$/"Version"="V1.1\\"}, \\\\x\xc3\xa9"/' "$WORK/hostile/registry.reg"
grep -q '^"Version"="V1.1\\"' "$WORK/hostile/registry.reg" || fail "the hostile version was not staged"
sim run --no-wait --device "$WORK/hostile" --report "$WORK/report.json" -- -s
expect_field "$WORK/report.json" registryVersion.before 'V1.1"}, \xé' "a hostile version"

# A report that cannot be written is refused before the run changes anything.
sim init "$WORK/unwritable"
sim run --no-wait --device "$WORK/unwritable" --report "$WORK/no/such/folder/r.json" -- -s
expect_status 2 "an unwritable report"
expect_one_error_line "an unwritable report"
expect_in "$WORK/err" "cannot write the report file $WORK/no/such/folder/r.json" "an unwritable report"
