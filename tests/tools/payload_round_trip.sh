# payload --extract writes a folder the build takes as it is; the payload tools' command lines.
# Run as: bash SCRIPT FWUPDATE-SIM PAYLOAD-GEN PAYLOAD-CHECK PAYLOAD-RECORD
source "$(dirname "$0")/lib.sh"
GEN=$(realpath "$2")
CHECK=$(realpath "$3")
RECORD=$(realpath "$4")

sim payload --extract "$WORK/payload"
expect_status 0 "payload --extract"
[ "$(ls "$WORK/payload" | sort | tr '\n' ' ')" = "description.reg fsdcs.dll image.bin norfmd.dll " ] ||
  { ls "$WORK/payload" >&2; fail "payload --extract: not the four files of a payload folder"; }
# The extracted folder passes the build's check as it is, and after the version is edited.
"$CHECK" "$WORK/payload" >"$WORK/out" 2>"$WORK/err"
status=$?
expect_status 0 "payload-check of the extracted folder"
[ "$(wc -l <"$WORK/out")" -eq 1 ] || { cat "$WORK/out" >&2; fail "payload-check: not one line"; }
[ ! -s "$WORK/err" ] || fail "payload-check of a good folder wrote on stderr"
expect_in "$WORK/out" "$WORK/payload passes: image.bin is a BIN image of" "payload-check"
expect_in "$WORK/out" "shows model $PAYLOAD_MODEL version $PAYLOAD_VERSION;" "payload-check"
# A version unlike the payload's, whichever it is.
edited=$PAYLOAD_VERSION.1
sed -i "s/\"Version\"=\"[^\"]*\"/\"Version\"=\"$edited\"/" "$WORK/payload/description.reg"
"$CHECK" "$WORK/payload" >"$WORK/out" 2>"$WORK/err"
status=$?
expect_status 0 "payload-check after the version was edited"
expect_in "$WORK/out" "shows model $PAYLOAD_MODEL version $edited;" "payload-check after the edit"

# A version the updater takes for the first release's is refused, V1.0 itself included: the next
# update would format the NAND flash of every device it was installed on.
check() { "$CHECK" "$@" >"$WORK/out" 2>"$WORK/err"; status=$?; }
for version in V1.05 V1.0; do
  sed -i "s/\"Version\"=\"[^\"]*\"/\"Version\"=\"$version\"/" "$WORK/payload/description.reg"
  check "$WORK/payload"
  expect_status 1 "payload-check of version $version"
  expect_one_error_line_of payload-check "payload-check of version $version"
  expect_in "$WORK/err" "\"Version\" $version begins with \"V1.0\"" "payload-check of version $version"
  expect_in "$WORK/err" "low-level formats its NAND flash" "payload-check of version $version"
done
sed -i 's/"Version"="[^"]*"/"Version"="V1.2"/' "$WORK/payload/description.reg"

# A model other than the default payload's passes with a warning that says how to confirm it;
# --model confirms it, and refuses any other.
sed -i 's/"ModelName"="[^"]*"/"ModelName"="VX-2560-CE"/' "$WORK/payload/description.reg"
check "$WORK/payload"
expect_status 0 "payload-check of a model typo"
expect_in "$WORK/err" "warning: $WORK/payload/description.reg: \"ModelName\" VX-2560-CE is not VX-2650-CE" "a model typo"
expect_in "$WORK/err" "payload-check --model VX-2560-CE" "a model typo"
check --model VX-2560-CE "$WORK/payload"
expect_status 0 "payload-check --model of the model meant"
[ ! -s "$WORK/err" ] || { cat "$WORK/err" >&2; fail "payload-check --model still warned"; }
for model in VX-2650-CE VX-9; do
  check "$WORK/payload" --model=$model
  expect_status 1 "payload-check --model=$model of another model"
  expect_in "$WORK/err" "is not $model, the model confirmed" "payload-check --model=$model"
done
sed -i "s/\"ModelName\"=\"VX-2560-CE\"/\"ModelName\"=\"$PAYLOAD_MODEL\"/" "$WORK/payload/description.reg"

# A bad file is named, on stderr, with status 1.
printf 'XX' >"$WORK/payload/fsdcs.dll"
"$CHECK" "$WORK/payload/" >"$WORK/out" 2>"$WORK/err"
status=$?
expect_status 1 "payload-check of a bad library"
expect_in "$WORK/err" "$WORK/payload/fsdcs.dll: does not begin with" "payload-check of a bad library"

# A folder that is not there, or is no folder, is named itself, not a file in it.
touch "$WORK/plain"
for folder in "$WORK/no/such|no such folder" "$WORK/plain|not a folder"; do
  check "${folder%%|*}"
  expect_status 1 "payload-check ${folder%%|*}"
  expect_one_error_line_of payload-check "payload-check ${folder%%|*}"
  [ "$(cat "$WORK/err")" = "payload-check: ${folder%%|*}: ${folder#*|}" ] ||
    { cat "$WORK/err" >&2; fail "payload-check ${folder%%|*}: not '${folder#*|}'"; }
done

# payload-gen makes a payload unlike the default one, which the check takes as it is, and says
# in one line what it made; without --version, the shipped version and image length.
while IFS='|' read -r args made; do
  read -r -a args <<<"$args"
  rm -rf "$WORK/other"
  "$GEN" "${args[@]}" "$WORK/other" >"$WORK/out" 2>"$WORK/err"
  status=$?
  expect_status 0 "payload-gen ${args[*]}"
  [ "$(cat "$WORK/out")" = "payload-gen: made $WORK/other: a synthetic payload of $made" ] ||
    { cat "$WORK/out" >&2; fail "payload-gen ${args[*]}: not the line of what it made"; }
  [ ! -s "$WORK/err" ] || { cat "$WORK/err" >&2; fail "payload-gen ${args[*]} wrote on stderr"; }
done <<'CASES'
|version V1.1 with an image of 25203475 bytes
--version v1.05 --image-size=40|version v1.05 with an image of 40 bytes
--version V1.3 --image-size=1000000|version V1.3 with an image of 1000000 bytes
CASES
check "$WORK/other"
expect_status 0 "payload-check of payload-gen's other payload"
expect_in "$WORK/out" "image.bin is a BIN image of 1000000 bytes" "payload-check of the other payload"
expect_in "$WORK/out" "shows model VX-2650-CE version V1.3;" "payload-check of the other payload"
long=$(printf 'V%.0s' {1..130})
while IFS='|' read -r args message; do
  read -r -a args <<<"$args"
  "$GEN" "${args[@]}" "$WORK/bad" >"$WORK/out" 2>"$WORK/err"
  status=$?
  expect_status 2 "payload-gen ${args[*]}"
  expect_one_error_line_of payload-gen "payload-gen ${args[*]}"
  expect_in "$WORK/err" "payload-gen: $message" "payload-gen ${args[*]}"
  [ ! -e "$WORK/bad" ] || fail "payload-gen ${args[*]} made the folder"
done <<CASES
--image-size 39|--image-size 39 is too small: an image has 40 to 31588352 bytes
--image-size 31588353|--image-size 31588353 is too large: an image has 40 to 31588352 bytes
--image-size 99999999999|--image-size 99999999999 is too large: an image has 40 to 31588352 bytes
--image-size 1e6|--image-size needs BYTES, a decimal number, not '1e6'
--image-size=|--image-size needs BYTES, a decimal number (see
--version a"b|--version a"b holds a quote
--version V1.2 --version V1.3|--version given twice
CASES

# One version rule for both tools: what payload-gen refuses to write, payload-check refuses to
# find in a description, for the same reason.
for version in V1.0 V1.05 "" 'V1\2' "$long"; do
  "$GEN" --version="$version" "$WORK/bad" >"$WORK/out" 2>"$WORK/err"
  status=$?
  expect_status 2 "payload-gen --version=$version"
  [ ! -e "$WORK/bad" ] || fail "payload-gen --version=$version made the folder"
  gen_reason=$(sed -E 's/^payload-gen: --version( [^ ]*)? //; s/ \(see .*//' "$WORK/err")
  cp -r "$WORK/other" "$WORK/edited"
  python3 -c 'import sys
path, version = sys.argv[1], sys.argv[2].encode()
text = open(path, "rb").read().replace(b"\"Version\"=\"V1.3\"", b"\"Version\"=\"" + version + b"\"")
open(path, "wb").write(text)' "$WORK/edited/description.reg" "$version"
  check "$WORK/edited"
  expect_status 1 "payload-check of version $version"
  expect_in "$WORK/err" "$WORK/edited/description.reg: \"Version\"" "payload-check of version $version"
  expect_in "$WORK/err" "$gen_reason" "payload-check of version $version (payload-gen's reason)"
  rm -rf "$WORK/edited"
done
check --version V1.2 "$WORK/other"
expect_status 2 "payload-check --version"

# --help answers; unknown options and wrong counts are usage errors that make nothing.
cd "$WORK"
for tool in "$GEN" "$CHECK"; do
  name=$(basename "$tool")
  "$tool" --help >"$WORK/out" 2>"$WORK/err"
  status=$?
  expect_status 0 "$name --help"
  expect_in "$WORK/out" "Usage: $name " "$name --help"
  [ ! -s "$WORK/err" ] || fail "$name --help wrote on stderr"
  while read -r -a args; do
    "$tool" "${args[@]}" >"$WORK/out" 2>"$WORK/err"
    status=$?
    expect_status 2 "$name ${args[*]}"
    expect_one_error_line_of "$name" "$name ${args[*]}"
    expect_in "$WORK/err" "(see '$name --help')" "$name ${args[*]}"
  done <<'CASES'
--hlep
--frobnicate made
made extra
--model

CASES
  [ ! -e "$WORK/--hlep" ] && [ ! -e "$WORK/made" ] && [ ! -e "$WORK/--frobnicate" ] ||
    fail "$name made something on a usage error"
done
# The build's own record writer: --help answers, a wrong count or an option is a usage error.
"$RECORD" --help >"$WORK/out" 2>"$WORK/err"
status=$?
expect_status 0 "payload-record --help"
expect_in "$WORK/out" "Usage: payload-record FOLDER OUTPUT" "payload-record --help"
[ ! -s "$WORK/err" ] || fail "payload-record --help wrote on stderr"
for args in "" "made" "--hlep made" "made out extra"; do
  "$RECORD" $args >"$WORK/out" 2>"$WORK/err"
  status=$?
  expect_status 2 "payload-record $args"
  expect_one_error_line_of payload-record "payload-record $args"
  expect_in "$WORK/err" "(see 'payload-record --help')" "payload-record $args"
done
[ ! -e "$WORK/made" ] || fail "payload-record made something on a usage error"
exit 0
