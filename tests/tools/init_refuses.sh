# init makes a device in a new folder and refuses a folder that is not empty, leaving it alone.
source "$(dirname "$0")/lib.sh"

sim init "$WORK/dev"
expect_status 0 "init"
[ "$(stat -c %s "$WORK/dev/nor1.bin")" -eq 16777216 ] || fail "init: nor1.bin is not 16 MiB"
[ "$(stat -c %s "$WORK/dev/nor2.bin")" -eq 16777216 ] || fail "init: nor2.bin is not 16 MiB"
cp "$WORK/dev/registry.reg" "$WORK/registry.before"

for target in "$WORK/dev" "$WORK/other"; do
  mkdir -p "$WORK/other" && echo keep >"$WORK/other/note"
  sim init --legacy "$target"
  expect_status 2 "init into the non-empty $target"
  expect_one_error_line "init into the non-empty $target"
done
cmp -s "$WORK/dev/registry.reg" "$WORK/registry.before" || fail "the refused init changed the device"
[ "$(cat "$WORK/other/note")" = keep ] || fail "the refused init changed the folder"
[ ! -e "$WORK/other/registry.reg" ] || fail "the refused init wrote into the folder"
exit 0
