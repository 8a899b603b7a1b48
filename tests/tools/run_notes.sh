# What the runner says on stderr about a run, a line each: an argument that looks like the silent
# switch but is not, input that ended before the last answer, and a refusal or failure in words.
source "$(dirname "$0")/lib.sh"

lookalike="is not its silent switch, which is exactly -s: the device program ignores it and runs interactively"
input_end="input ended at the"

# SETUP  ANSWERS  ARGUMENT TEXT  PRESENT (a fixed text; - for none)  ABSENT (likewise)
while IFS='|' read -r setup answers argument present absent; do
  what="run ($setup, '$answers', '$argument')"
  dev="$WORK/dev"
  rm -rf "$dev"
  sim init "$dev"
  case $setup in
    other-model) sed -i 's/\(SysObjectID"="[0-9.]*\)"/\19"/' "$dev/registry.reg" ;;
  esac
  printf '%s' "$answers" >"$WORK/answers"
  "$SIM" run --no-wait --device "$dev" -- $argument <"$WORK/answers" >"$WORK/out" 2>"$WORK/err"
  [ "$present" = - ] || expect_in "$WORK/err" "fwupdate-sim: $present" "$what"
  [ "$absent" = - ] || expect_not_in "$WORK/err" "$absent" "$what"
done <<CASES
fresh|n|-S|the updater's first argument '-S' $lookalike|-
fresh|n|/s|the updater's first argument '/s' $lookalike|-
fresh|n|--silent|the updater's first argument '--silent' $lookalike|-
fresh|n|s x|the updater's first argument 's' $lookalike|-
fresh|n|-s|-|silent switch
fresh|n|-sx|-|silent switch
fresh|n|x -S|-|silent switch
fresh|n||-|silent switch
fresh|y||$input_end network question: the updater took the silent defaults from there on (keep the network settings: Y, keep the automatic launch: Y, reboot now: N); the device keeps its network and automatic launch settings|-
fresh|yy||$input_end automatic launch question: the updater took keep the network settings: Y as answered, and the silent defaults from there on (keep the automatic launch: Y, reboot now: N)|-
fresh|ynyn||-|input ended
fresh||-s|-|input ended
fresh|||input ended at the confirmation, which declines the update|-
other-model||-s|the updater refused before anything on the chips changed (wrong-model): the device's model identifier (SysObjectID under SYSTEM\CurrentControlSet\Services\SNMP\RFC1156Agent) is not one this payload is for|-
fresh|||-|refused
CASES

# A failure after the erase says so, and why, beside the updater's own message.
sim init "$WORK/erase"
sim run --no-wait --device "$WORK/erase" --fault erase:1:6 -- -s
expect_status 1 "an erase that fails"
expect_in "$WORK/out" "Erase fail at Flash 1 - block 6" "an erase that fails"
expect_in "$WORK/err" "fwupdate-sim: the update failed (erase-failed): a block of a flash chip could not be erased" "an erase that fails"
