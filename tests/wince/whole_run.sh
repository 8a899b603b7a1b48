# A whole run of the device program under Wine on the test double, staged as a fresh simulated
# device, against the simulated device's run of the same payload and registry:
#   whole_run.sh MODE FWUPDATE-SIM FWUPDATE-EXE EXIT-LATER-EXE
# MODE: whole_run (silent), interactive_run (answers on standard input, reboot accepted) or
# legacy_run (a device on the first release, silent). The transcripts must be equal byte for
# byte, and so must the chips and the file systems afterwards.
source "$(dirname "$0")/wine.sh"
set -u
mode=$1
sim=$(realpath "$2")
exe=$(realpath "$3")
exit_later=$(realpath "$4")
payload=$(dirname "$sim")/payload

work=$(mktemp -d "${TMPDIR:-/tmp}/fwupdate-wine.XXXXXX")
drive="$WINEPREFIX/dosdevices/d:"
cleanup() {
  rm -f "$drive"
  rm -rf "$work"
}
trap cleanup EXIT

init_args=()
run_args=(-s)
input=''
case "$mode" in
  whole_run) ;;
  interactive_run)
    # Accept, reset the network settings, keep the automatic launch, reboot.
    run_args=()
    input=$'y\nn\ny\ny\n'
    ;;
  legacy_run) init_args=(--legacy) ;;
  *) wine_fail "unknown mode $mode" ;;
esac

"$sim" init "${init_args[@]}" "$work/sim" >/dev/null 2>&1 || wine_fail "fwupdate-sim init"
cp -a "$work/sim" "$work/dev"
cp -a "$work/sim" "$work/before"

printf '%s' "$input" | "$sim" run --no-wait --device "$work/sim" -- "${run_args[@]}" \
  >"$work/sim.out" 2>"$work/sim.err"
sim_status=$?

# The double's device: the simulated device's geometry, stores and loaded devices.
{
  grep -E '^(sector_size|block_size|block_count|claim_marker)=' "$work/dev/state"
  sed -n 's/^stores=//p' "$work/dev/state" | tr ',' '\n' | sed -n 's/^./store=&/p'
  sed -n 's/^loaded_device=\([^ ]*\) .*/device=\1/p' "$work/dev/state"
} >"$work/dev/device.txt"
# The device's reboot program must be a real program here: one that notes its start.
cp "$exit_later" "$work/dev/files/Windows/reboot.exe"

# The device's registry into Wine's, in the program's own view of it: with a 32-bit Wine beside
# the 64-bit one, `wine reg` is the 32-bit tool, whose HKLM\SOFTWARE a 64-bit program never sees.
pe_header=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
case $(od -An -tx2 -j$((pe_header + 4)) -N2 "$exe" | tr -d ' ') in
  8664) view=/reg:64 ;;
  014c) view=/reg:32 ;;
  *) wine_fail "$exe is neither an x86-64 nor an i386 program" ;;
esac
# Our keys removed first, then the device's imported.
for key in 'HKLM\SOFTWARE\QUENVIK' 'HKLM\Comm' 'HKLM\Drivers' \
           'HKLM\SYSTEM\CurrentControlSet\Services\SNMP'; do
  wine reg delete "$key" /f "$view" >/dev/null 2>&1
done
# A REGEDIT4 file's hex(7) bytes are 8-bit text to Wine, UTF-16 to the device: imported as a
# UTF-16 version 5 file, whose hex bytes Wine takes as they stand.
{
  printf '\xff\xfe'
  sed '1s/^REGEDIT4/Windows Registry Editor Version 5.00/' "$work/dev/registry.reg" |
    iconv -f UTF-8 -t UTF-16LE
} >"$work/import.reg"
wine reg import "$(winepath -w "$work/import.reg")" "$view" >/dev/null 2>&1 ||
  wine_fail "reg import of the device's registry"

# The device's file system is drive D:, the program's current drive (its root is the device's \).
rm -f "$drive"
ln -s "$work/dev/files" "$drive"
(
  cd "$work/dev/files" || exit 1
  printf '%s' "$input" | FW_DOUBLE_DIR="Z:$work/dev" wine "$exe" "${run_args[@]}" \
    >"$work/wine.out" 2>"$work/wine.err"
)
wine_status=$?
wineserver -w

show() { echo "--- $1:" >&2; tail -c 2000 "$2" >&2; echo >&2; }
[ -s "$work/wine.out" ] || { show "wine stderr" "$work/wine.err"; wine_fail "$mode: the device program printed nothing"; }
cmp -s "$work/sim.out" "$work/wine.out" || {
  show "simulated device" "$work/sim.out"
  show "device program" "$work/wine.out"
  cmp "$work/sim.out" "$work/wine.out" >&2
  wine_fail "$mode: the transcripts differ"
}
[ "$wine_status" -eq "$sim_status" ] || wine_fail "$mode: status $wine_status, the simulated device's $sim_status"

# The chips: the simulated device's bytes, the boot area as it was, the image from its start.
for chip in nor1.bin nor2.bin; do
  cmp -s "$work/sim/$chip" "$work/dev/$chip" || wine_fail "$mode: $chip differs from the simulated device's"
done
reserved=$((0xC0000))
cmp -s -n "$reserved" "$work/before/nor1.bin" "$work/dev/nor1.bin" || wine_fail "$mode: the boot area changed"
chip_bytes=$(stat -c %s "$work/dev/nor1.bin")
image_bytes=$(stat -c %s "$payload/image.bin")
# An image that fits on flash 1 leaves flash 2 as it was.
on_flash1=$((chip_bytes - reserved))
((on_flash1 > image_bytes)) && on_flash1=$image_bytes
cmp -s -n "$on_flash1" -i "$reserved:0" "$work/dev/nor1.bin" "$payload/image.bin" ||
  wine_fail "$mode: flash 1 does not hold the image after the boot area"
if ((image_bytes > on_flash1)); then
  cmp -s -n "$((image_bytes - on_flash1))" -i "0:$on_flash1" "$work/dev/nor2.bin" "$payload/image.bin" ||
    wine_fail "$mode: flash 2 does not hold the rest of the image"
else
  cmp -s "$work/before/nor2.bin" "$work/dev/nor2.bin" ||
    wine_fail "$mode: the image fits on flash 1, but flash 2 changed"
fi

# The file systems: settings files, driver files written and removed, all alike.
cp "$work/sim/files/Windows/reboot.exe" "$work/dev/files/Windows/reboot.exe"
diff -r "$work/sim/files" "$work/dev/files" >&2 || wine_fail "$mode: the file systems differ"

# What only the double saw, in order.
case "$mode" in
  whole_run | interactive_run)
    expected=$'load NOR1: Drivers\\BuiltIn\\NORFMD1\nload NOR2: Drivers\\BuiltIn\\NORFMD2\nunload NOR1:\nunload NOR2:'
    [ "$mode" = interactive_run ] && expected+=$'\nstarted 1'
    ;;
  legacy_run)
    expected=$'dismount DSK1:\ndismount NANDFS\nload NOR1: Drivers\\BuiltIn\\NORFMD1\nload NOR2: Drivers\\BuiltIn\\NORFMD2\nclaim\nnand-formatted\nrestart'
    ;;
esac
[ "$(cat "$work/dev/events.txt")" = "$expected" ] || {
  show "events" "$work/dev/events.txt"
  wine_fail "$mode: the device-only calls were not the expected ones"
}
echo "$mode: transcript of $(wc -c <"$work/wine.out") bytes, chips and files equal to the simulated device's"
