# Nothing lost in a device folder: show only reads, a run that could not save refuses before it
# begins, and registry.reg and state are replaced whole.
source "$(dirname "$0")/lib.sh"

# Permissions stop no one running as root: the runner then runs as nobody.
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || { echo "skipped: running as root without setpriv to drop to nobody, so permissions stop nothing"; exit 77; }
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  chmod 755 "$WORK"
else
  as_user() { "$@"; }
fi
# Runs fwupdate-sim as that user; leaves $status, $WORK/out and $WORK/err as sim does.
user_sim() {
  as_user "$SIM" "$@" >"$WORK/out" 2>"$WORK/err" </dev/null
  status=$?
}
fingerprint() { (cd "$1" && find . -printf '%p %s %m %i\n' | sort && cat registry.reg state | md5sum); }

sim init "$WORK/dev"
[ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$WORK/dev"

# show on a device nobody may write to.
chmod -R a-w "$WORK/dev"
before=$(fingerprint "$WORK/dev")
user_sim show "$WORK/dev"
expect_status 0 "show on a read-only device"
expect_in "$WORK/out" "Image: another one" "show on a read-only device"
[ "$(fingerprint "$WORK/dev")" = "$before" ] || fail "show changed a read-only device"

# A run refuses before it begins when a part it saves is not writable, and changes nothing.
for part in . registry.reg state files nor1.bin; do
  chmod -R u+w "$WORK/dev"
  chmod a-w "$WORK/dev/$part"
  before=$(fingerprint "$WORK/dev")
  user_sim run --no-wait --device "$WORK/dev" -- -s
  expect_status 2 "run with $part not writable"
  expect_one_error_line "run with $part not writable"
  expect_in "$WORK/err" "$WORK/dev" "run with $part not writable"
  [ "$(fingerprint "$WORK/dev")" = "$before" ] || fail "run with $part not writable changed the device"
done
chmod -R u+w "$WORK/dev"

# The run saves registry.reg and state as new files renamed over the old: a runner killed while
# saving leaves one whole file or the other, and no part file stays behind. A first-release
# device, whose update ends in a restart that boots the new version, changes both.
sim init --legacy "$WORK/legacy"
[ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$WORK/legacy"
inodes() { stat -c %i "$WORK/legacy/registry.reg" "$WORK/legacy/state" | tr '\n' ' '; }
old=$(inodes)
# The old files held open, so that their inode numbers cannot be given to the new ones (a run
# saves the state twice, and a number freed by the first save could come back at the second).
exec 7<"$WORK/legacy/registry.reg" 8<"$WORK/legacy/state"
user_sim run --no-wait --device "$WORK/legacy" -- -s
expect_status 0 "run on the writable first-release device"
new=$(inodes)
exec 7<&- 8<&-
read -r oldReg oldState <<<"$old"
read -r newReg newState <<<"$new"
[ "$oldReg" != "$newReg" ] && [ "$oldState" != "$newState" ] ||
  fail "registry.reg or state was rewritten in place ($old -> $new)"
[ -z "$(find "$WORK/legacy" -maxdepth 1 -name '*.new')" ] || fail "a .new file was left behind"
user_sim run --no-wait --device "$WORK/dev" -- -s
expect_status 0 "run on the writable device"
show_device "$WORK/dev"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the run"
exit 0
