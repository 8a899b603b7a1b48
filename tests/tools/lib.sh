# Shared by the black-box runs of fwupdate-sim: the program under test, a temp folder, checks.
# Each script is run as: bash SCRIPT PATH-TO-FWUPDATE-SIM
set -u

SIM=$(realpath "$1")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/fwupdate-sim-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs fwupdate-sim with the given arguments; leaves $status, $WORK/out and $WORK/err behind.
sim() {
  "$SIM" "$@" >"$WORK/out" 2>"$WORK/err" </dev/null
  status=$?
}

expect_status() {
  [ "$status" -eq "$1" ] || {
    echo "--- stdout:" >&2; tail -n 20 "$WORK/out" >&2
    echo "--- stderr:" >&2; cat "$WORK/err" >&2
    fail "$2: status $status, expected $1"
  }
}

# A usage or host error of PROGRAM: one line on stderr after its name, nothing on stdout.
expect_one_error_line_of() {  # PROGRAM WHAT
  [ "$(wc -l <"$WORK/err")" -eq 1 ] || { cat "$WORK/err" >&2; fail "$2: not one stderr line"; }
  grep -q "^$1: " "$WORK/err" || { cat "$WORK/err" >&2; fail "$2: stderr lacks the program's prefix"; }
  [ ! -s "$WORK/out" ] || fail "$2: stdout not empty"
}

# A runner error: one line on stderr after the program's name, nothing on stdout.
expect_one_error_line() { expect_one_error_line_of fwupdate-sim "$1"; }

expect_in() {  # FILE TEXT WHAT: TEXT (a fixed string) occurs in FILE
  grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$3: no '$2'"; }
}

expect_not_in() {
  ! grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$3: unexpected '$2'"; }
}

# Runs fwupdate-sim as sim does, but a hang fails the test instead of holding it.
guarded_sim() {
  timeout 60 "$SIM" "$@" >"$WORK/out" 2>"$WORK/err" </dev/null
  status=$?
  [ "$status" -ne 124 ] || fail "fwupdate-sim $1 hung"
}

# Every name, kind, size, link count and link target under the work folder, and the bytes of its
# regular files: a device folder and what lies outside it. The runner's own output is left out.
everything() {
  (cd "$WORK" && find . \( -name out -o -name err \) -prune -o -printf '%p %y %s %n %l\n' | sort &&
    find . -type f ! -name out ! -name err -exec md5sum {} + | sort)
}

# The report of `show` on a device, in $WORK/show.
show_device() {
  "$SIM" show "$1" >"$WORK/show" 2>"$WORK/show.err"
  [ $? -eq 0 ] || { cat "$WORK/show.err" >&2; fail "show $1 did not end with 0"; }
}

# The payload this build embeds, read from the build's payload folder (ctest names it in
# FW_TEST_PAYLOAD_DIR), so that every figure that follows from it is this build's and not the
# default payload's. Read once here: a value that came out empty would match anything.
PAYLOAD_DIR=${FW_TEST_PAYLOAD_DIR:-}
PAYLOAD_RECORD=$PAYLOAD_DIR/record/payload_record.inc
[ -n "$PAYLOAD_DIR" ] && [ -f "$PAYLOAD_RECORD" ] && [ -f "$PAYLOAD_DIR/description.reg" ] ||
  fail "FW_TEST_PAYLOAD_DIR ('$PAYLOAD_DIR') must be the build's payload folder, with its record"

# A value of the description as the updater shows it: the bytes after the first "KEY"=" up to
# the next quote.
description_value() {  # KEY
  grep -ao "\"$1\"=\"[^\"]*" "$PAYLOAD_DIR/description.reg" | head -n 1 | cut -d '"' -f 4
}
PAYLOAD_VERSION=$(description_value Version)
PAYLOAD_MODEL=$(description_value ModelName)
[ -n "$PAYLOAD_VERSION" ] && [ -n "$PAYLOAD_MODEL" ] ||
  fail "$PAYLOAD_DIR/description.reg: no \"Version\" or \"ModelName\""

# One entry of the record, {FW_TEXT("TYPE"), ID, LENGTHu, 0xCRCu}: "LENGTH CRC", the CRC-32 in
# lower-case hex as the runner prints it.
record_entry() {  # TYPE ID
  sed -nE "s/^\{FW_TEXT\(\"$1\"\), $2, ([0-9]+)u, 0x([0-9A-Fa-f]{8})u\},\$/\1 \2/p" "$PAYLOAD_RECORD" |
    tr 'A-F' 'a-f'
}
for entry in "FIRMWARE 101" "FIRMWARE 105" "DRIVER 102" "DRIVER 106"; do
  [ "$(record_entry $entry | wc -l)" -eq 1 ] || fail "$PAYLOAD_RECORD: no one entry $entry"
done
payload_size() { record_entry "$1" "$2" | cut -d ' ' -f 1; }   # TYPE ID
payload_crc32() { record_entry "$1" "$2" | cut -d ' ' -f 2; }  # TYPE ID
IMAGE_BYTES=$(payload_size FIRMWARE 101)

# The default payload's device times are pinned; they come from the timing model, not from the
# payload alone, so another payload's are only held to their form.
default_payload() { [ "$(payload_crc32 FIRMWARE 101)" = ff1a0848 ]; }

# Where the updater lays the image (flash/flash_control.h) on a new device's chips (the
# geometry in its state): 512-byte sectors, blocks of 128 KiB, 128 blocks a chip; from the end
# of the 6 blocks that flash 1 reserves (0xC0000 bytes) to its last block, then on from flash 2's
# block 0. The last block and sector are partly the image's, partly erased.
SECTOR_BYTES=512
BLOCK_BYTES=131072
CHIP_BLOCKS=128
RESERVED_BLOCKS=6
SECTORS_PER_BLOCK=$((BLOCK_BYTES / SECTOR_BYTES))
FLASH1_IMAGE_SECTORS=$(((CHIP_BLOCKS - RESERVED_BLOCKS) * SECTORS_PER_BLOCK))
IMAGE_BLOCKS=$(((IMAGE_BYTES + BLOCK_BYTES - 1) / BLOCK_BYTES))
IMAGE_SECTORS=$(((IMAGE_BYTES + SECTOR_BYTES - 1) / SECTOR_BYTES))
# A silent update's flash requests: an erase a block, then a write and a read-back a sector.
UPDATE_REQUESTS=$((IMAGE_BLOCKS + 2 * IMAGE_SECTORS))
# The device-time line's counts of such an update, as the runner words them.
UPDATE_COUNTS="$IMAGE_BLOCKS block erases, $IMAGE_SECTORS sector writes, $IMAGE_SECTORS sector reads"

# The image's sector INDEX (from 0) as CHIP:SECTOR, the place a fault names.
image_sector_place() {  # INDEX
  if [ "$1" -lt "$FLASH1_IMAGE_SECTORS" ]; then
    echo "1:$((RESERVED_BLOCKS * SECTORS_PER_BLOCK + $1))"
  else
    echo "2:$(($1 - FLASH1_IMAGE_SECTORS))"
  fi
}

# The flash requests a silent update makes before it writes CHIP's SECTOR: a power cut after
# that many leaves every image sector before it programmed and read back. Fails, printing
# nothing, when that sector is not the image's.
requests_before_sector() {  # CHIP SECTOR
  local index=$(($2 - RESERVED_BLOCKS * SECTORS_PER_BLOCK))
  [ "$1" = 2 ] && index=$((FLASH1_IMAGE_SECTORS + $2))
  [ "$index" -ge 0 ] && [ "$index" -lt "$IMAGE_SECTORS" ] || return 1
  echo $((IMAGE_BLOCKS + 2 * index))
}

# N with its thousands grouped, as the runner counts requests: 98,645.
grouped() { sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta' <<<"$1"; }

# The runner's device-time line in FILE: "on the device: TIME (COUNTS". TIME is held exactly
# for the default payload only; for another, any time in the runner's words stands in for it.
expect_device_time() {  # FILE TIME COUNTS WHAT
  if default_payload; then
    expect_in "$1" "on the device: $2 ($3" "$4"
    return
  fi
  sed -E 's/on the device: (under a second|about [0-9]+ (s|min|h)( [0-9]+ (s|min))?) \(/on the device: TIME (/' \
    "$1" >"$WORK/device-time"
  expect_in "$WORK/device-time" "on the device: TIME ($3" "$4"
}

# The first sector of the image from INDEX on that is not all 0xFF (the filler counts as 0xFF):
# where chips that lack the image from INDEX on, erased there, first differ from it.
first_programmed_sector() {  # INDEX
  python3 - "$PAYLOAD_DIR/image.bin" "$1" "$SECTOR_BYTES" <<'PY'
import sys
data, size = open(sys.argv[1], "rb").read(), int(sys.argv[3])
for index in range(int(sys.argv[2]), (len(data) + size - 1) // size):
    sector = data[index * size:(index + 1) * size]
    if sector.count(0xFF) != len(sector):
        sys.exit(print(index))
sys.exit(1)
PY
}

# The block that holds the image's sector INDEX, as CHIP:BLOCK (the runner names a damaged one so).
image_block_place() {  # INDEX
  local place
  place=$(image_sector_place "$1")
  echo "${place%:*}:$((${place#*:} / SECTORS_PER_BLOCK))"
}

# The device folder's parts (names, kinds, sizes, bytes) but its history: the runner's record,
# to which every attempt on the device adds a line.
device_snapshot() {  # DIR
  (cd "$1" && find . ! -name history -printf '%p %y %s\n' | sort &&
    find . -type f ! -name history -print0 | sort -z | xargs -0 sha256sum)
}

# The last line of the device's history without its time: "not-run does-not-start ...".
last_run() { tail -n 1 "$1/history" | cut -d ' ' -f 2-; }  # DIR

# --- run --program's tests ---

# The ARM program a test needs, or a skip (77) that says why it is not there: the configure's
# reason, which ctest passes on, or a build cut short.
need_arm_program() {  # FILE
  [ -n "$1" ] && [ -f "$1" ] || {
    echo "skipped: ${FW_ARM_PROGRAM_ABSENT:-$1 is missing, though this build makes it: build again}"
    exit 77
  }
}

# Whether this fwupdate-sim runs ARM programs: its --version says.
runs_arm_programs() { ! "$SIM" --version | grep -q "^run --program: not in this build"; }

skip_without_cpu() {
  runs_arm_programs || {
    echo "skipped: $("$SIM" --version | grep '^run --program'): bash tools/setup.sh installs it, then configure again"
    exit 77
  }
}

# A run compared with the native one, or chips checked against the runner's payload, hold only
# when FILE carries this runner's payload; else a skip that says so.
need_same_payload() {  # FILE
  "$SIM" payload >"$WORK/native-payload" 2>&1
  "$SIM" inspect "$1" >"$WORK/arm-payload" 2>&1
  cmp -s "$WORK/native-payload" "$WORK/arm-payload" || {
    echo "skipped: $1 carries another payload than this fwupdate-sim (build both from one FW_PAYLOAD_DIR)"
    exit 77
  }
}
