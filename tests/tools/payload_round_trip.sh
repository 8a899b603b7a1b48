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

# payload-gen makes a payload unlike the default one, which the check takes as it is.
"$GEN" --version V1.3 --image-size=1000000 "$WORK/other" >"$WORK/out" 2>"$WORK/err"
status=$?
expect_status 0 "payload-gen --version --image-size"
check "$WORK/other"
expect_status 0 "payload-check of payload-gen's other payload"
expect_in "$WORK/out" "image.bin is a BIN image of 1000000 bytes" "payload-check of the other payload"
expect_in "$WORK/out" "shows model VX-2650-CE version V1.3;" "payload-check of the other payload"
while read -r -a args; do
  "$GEN" "${args[@]}" "$WORK/bad" >"$WORK/out" 2>"$WORK/err"
  status=$?
  expect_status 2 "payload-gen ${args[*]}"
  expect_one_error_line_of payload-gen "payload-gen ${args[*]}"
  [ ! -e "$WORK/bad" ] || fail "payload-gen ${args[*]} made the folder"
done <<'CASES'
--image-size 39
--image-size 31588353
--image-size 1e6
--image-size=
--version a"b
--version V1.2 --version V1.3
CASES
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
