# init makes a device in a new folder and refuses a folder that is not empty, leaving it alone;
# a refused init leaves nothing behind, so the same init can be tried again.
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

# About 4,070 characters: registry.reg and files/ fit under the name, files deeper in files/ do
# not. The last two folders are missing, so init makes them, and must take them away again.
base="$WORK/long"
while [ ${#base} -lt 3800 ]; do base="$base/$(printf 'd%.0s' $(seq 200))"; done
mkdir -p "$base" || fail "cannot make the long folder"
target="$base/$(printf 'm%.0s' $(seq 100))/$(printf 'n%.0s' $(seq $((4070 - ${#base} - 102))))"
[ ${#target} -eq 4070 ] || fail "the long path has ${#target} characters"
for attempt in first second; do
  sim init "$target"
  expect_status 2 "the $attempt init at a path of 4,070 characters"
  expect_one_error_line "the $attempt init at a path of 4,070 characters"
  expect_not_in "$WORK/err" "not empty" "the $attempt init at a path of 4,070 characters"
  [ -z "$(ls -A "$base")" ] || { ls -AR "$base" | head >&2; fail "the $attempt refused init left something behind"; }
done

# An empty folder that is there becomes the device and stays the same folder.
mkdir "$WORK/empty" && inode=$(stat -c %i "$WORK/empty")
(cd "$WORK/empty" && "$SIM" init . 2>/dev/null) || fail "init . in an empty folder"
[ "$(stat -c %i "$WORK/empty")" = "$inode" ] || fail "init replaced the empty folder instead of filling it"
[ -z "$(find "$WORK" -maxdepth 1 -name '.init-*')" ] || fail "init left its temporary folder"
sim show "$WORK/empty"
expect_status 0 "show of the device made in an empty folder"
exit 0
