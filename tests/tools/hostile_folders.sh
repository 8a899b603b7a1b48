# Device folders with hostile parts (links leading outside, FIFOs, endless devices, planted
# temporary names): nothing outside the folder is written, nothing hangs, and a part the runner
# cannot use is refused in one line that names it.
source "$(dirname "$0")/lib.sh"

sim init "$WORK/template"
expect_status 0 "init"
mkdir "$WORK/outside"
cp -a "$WORK/template/." "$WORK/outside/"

# How a part of the folder is made hostile: PART, then what is put there.
link_out() { rm -rf "${DEV:?}/$1"; ln -s "$WORK/outside/$1" "$DEV/$1"; }
fifo() { rm -rf "${DEV:?}/$1"; mkfifo "$DEV/$1"; }
zero() { rm -rf "${DEV:?}/$1"; ln -s /dev/zero "$DEV/$1"; }
huge() { truncate -s 5M "$DEV/$1"; }

# case | damage | the part named | what the run's line says | what show's line says ("": show
# only reads, and reports the device)
CASES=(
  "chip 1 a link leading outside|link_out nor1.bin|nor1.bin|leads outside the device folder|"
  "chip 2 a link leading outside|link_out nor2.bin|nor2.bin|leads outside the device folder|"
  "files/ a link leading outside|link_out files|files|leads outside the device folder|"
  "registry.reg a link leading outside|link_out registry.reg|registry.reg|leads outside the device folder|"
  "state a link leading outside|link_out state|state|leads outside the device folder|"
  "registry.reg a FIFO|fifo registry.reg|registry.reg|not a regular file|not a regular file"
  "state a FIFO|fifo state|state|not a regular file|not a regular file"
  "registry.reg /dev/zero|zero registry.reg|registry.reg|leads outside the device folder|not a regular file"
  "state /dev/zero|zero state|state|leads outside the device folder|not a regular file"
  "state of 5 MiB|huge state|state|larger than 4 MiB|larger than 4 MiB"
)
DEV="$WORK/dev"
for entry in "${CASES[@]}"; do
  IFS='|' read -r name damage part runSays showSays <<<"$entry"
  rm -rf "$DEV"
  cp -a "$WORK/template" "$DEV"
  $damage
  before=$(everything)

  guarded_sim run --no-wait --device "$DEV" -- -s
  expect_status 2 "run with $name"
  expect_one_error_line "run with $name"
  expect_in "$WORK/err" "fwupdate-sim: $DEV/$part: $runSays" "run with $name"
  [ "$(everything)" = "$before" ] || fail "run with $name changed something"

  guarded_sim show "$DEV"
  if [ -n "$showSays" ]; then
    expect_status 2 "show with $name"
    expect_one_error_line "show with $name"
    expect_in "$WORK/err" "fwupdate-sim: $DEV/$part: $showSays" "show with $name"
  else
    expect_status 0 "show with $name"
  fi
  [ "$(everything)" = "$before" ] || fail "show with $name changed something"
done

# Links planted at the temporary names of registry.reg and state are not followed: the run
# (a first-release device's, which saves both) writes its own, and what they lead to stays.
rm -rf "$DEV"
sim init --legacy "$DEV"
echo "not the device's" >"$WORK/victim"
for part in registry.reg state; do
  ln -s "$WORK/victim" "$DEV/$part.new"
done
guarded_sim run --no-wait --device "$DEV" -- -s
expect_status 0 "run with links at the temporary names"
[ "$(cat "$WORK/victim")" = "not the device's" ] || fail "the run wrote through a planted link"
for part in registry.reg state; do
  [ -f "$DEV/$part" ] && [ ! -L "$DEV/$part" ] || fail "$part is no longer a file of its own"
done
[ "$(find "$DEV" -maxdepth 1 -name '*.new' ! -type l | wc -l)" -eq 0 ] ||
  fail "a temporary file was left behind"
show_device "$DEV"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the run past planted links"
exit 0
