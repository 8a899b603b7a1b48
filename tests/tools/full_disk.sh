# Full disks and saves that cannot happen: a run that could not save is refused before anything
# changes, a save that still fails says what the chips hold and which file it could not write,
# and a refused init leaves nothing behind.
source "$(dirname "$0")/lib.sh"

fingerprint() { (cd "$1" && find . -printf '%p %s\n' | sort && md5sum nor1.bin nor2.bin state registry.reg); }

# A run on a new device in which state becomes a folder once the console shows the prompt: the
# answers before it, then those after.
state_in_the_way_at() {
  rm -rf "$WORK/dev" "$WORK/answers" "$WORK/state.kept"
  sim init "$WORK/dev"
  cp "$WORK/dev/nor1.bin" "$WORK/nor1.before"
  mkfifo "$WORK/answers"
  "$SIM" run --no-wait --device "$WORK/dev" <"$WORK/answers" >"$WORK/out" 2>"$WORK/err" &
  local runner=$!
  exec 3>"$WORK/answers"
  printf '%s' "$2" >&3
  for _ in $(seq 600); do grep -qF "$1" "$WORK/out" && break; sleep 0.1; done
  mv "$WORK/dev/state" "$WORK/state.kept" && mkdir -p "$WORK/dev/state/in-the-way"
  printf '%s' "$3" >&3
  exec 3>&-
  wait "$runner"
  status=$?
}

# A save that fails after the update: state became a folder at a closing question.
state_in_the_way_at 'keep the current network settings' y nnn
expect_status 2 "a run whose state could not be saved"
expect_in "$WORK/err" "the chips holding this payload's image, verified, but the device could not be saved: cannot write $WORK/dev/state: Is a directory" "a run whose state could not be saved"

# The same at the confirmation: the record that the image is being changed, due before the first
# erase, cannot be written, so nothing on the chips changes.
state_in_the_way_at 'Continue the process? (y/n)' '' ynnn
expect_status 2 "a run whose record could not be written"
expect_in "$WORK/err" "the chips were not changed: the record that the image is being changed, due before the first change, could not be written: cannot write $WORK/dev/state" "a run whose record could not be written"
cmp -s "$WORK/dev/nor1.bin" "$WORK/nor1.before" || fail "a run whose record could not be written changed flash 1"

[ "$(id -u)" -eq 0 ] || { echo "skipped the full disks: mounting a small tmpfs needs root"; exit 77; }
DISK="$WORK/disk"
mkdir "$DISK"
mount -t tmpfs -o size=40m tmpfs "$DISK" 2>/dev/null || { echo "skipped the full disks: cannot mount a tmpfs here"; exit 77; }
trap 'umount "$DISK"; rm -rf "$WORK"' EXIT
fill() { dd if=/dev/zero of="$DISK/fill" bs=64k 2>/dev/null; }
unfill() { rm -f "$DISK/fill"; }

# Each case: how the device is made ready, then the command on a full disk and what it says.
sparse_chips() { truncate -s 0 "$DISK/dev/nor1.bin" "$DISK/dev/nor2.bin" && truncate -s 16M "$DISK/dev/nor1.bin" "$DISK/dev/nor2.bin"; }
whole_chips() { :; }
while IFS='|' read -r ready command says; do
  unfill && rm -rf "$DISK/dev"
  sim init "$DISK/dev"
  expect_status 0 "init on the tmpfs"
  "$ready"
  fill
  before=$(fingerprint "$DISK/dev")
  # shellcheck disable=SC2086 # the command's words
  sim $command
  what="$command on a full disk ($ready)"
  if [ -n "$says" ]; then
    expect_status 2 "$what"
    expect_one_error_line "$what"
    expect_in "$WORK/err" "$says" "$what"
  else
    expect_status 0 "$what"
  fi
  [ "$(fingerprint "$DISK/dev")" = "$before" ] || fail "$what changed the device"
done <<CASES
sparse_chips|run --no-wait --device $DISK/dev|chip file $DISK/dev/nor1.bin: cannot allocate its 16777216 bytes on the disk (No space left on device); nothing was changed
sparse_chips|show $DISK/dev|
whole_chips|run --no-wait --device $DISK/dev|$DISK/dev: no room for the
whole_chips|restart $DISK/dev|$DISK/dev: no room for the
CASES

# init on a full disk: refused, and nothing of it left.
unfill && rm -rf "$DISK/dev"
fill
sim init "$DISK/dev"
expect_status 2 "init on a full disk"
expect_one_error_line "init on a full disk"
[ "$(ls -A "$DISK")" = fill ] || { ls -A "$DISK" >&2; fail "the init refused on a full disk left something behind"; }

# payload --extract on a full disk: refused, and neither its new files nor the folders it made
# are left.
sim payload --extract "$DISK/made/for/it"
expect_status 2 "extract onto a full disk"
expect_in "$WORK/err" "No space left on device" "extract onto a full disk"
[ "$(ls -A "$DISK")" = fill ] || { ls -AR "$DISK" >&2; fail "the extract refused on a full disk left something behind"; }
exit 0
