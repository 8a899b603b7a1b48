# The ARM image check and the post-link step, on copies of the images the build made:
#   arm_image_check_test.sh ARM-PROGRAM ARM-TEST-PROGRAM PAYLOAD-DIR
# The check passes the two as built and refuses each fault put into a copy (a writable .rsrc, a
# symbol table, debug sections, the test-only library in the shipped program, a function renamed
# by a macro, no link map); the post-link step makes a writable .rsrc read-only again, giving the
# shipped bytes back, and refuses what is no PE image or has no such section, writing nothing.
set -u
exe=$(realpath "$1")
test_exe=$(realpath "$2")
payload=$3
here=$(cd "$(dirname "$0")" && pwd)
check=$here/arm_image_check.sh
step=$here/../../cmake/pe_readonly_section.py
work=$(mktemp -d "${TMPDIR:-/tmp}/fwupdate-arm-image.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

passes() {  # WHAT ARGS...
  local what=$1
  shift
  bash "$check" "$@" "$payload" >"$work/out" 2>&1 || { cat "$work/out" >&2; fail "$what: refused"; }
}
refuses() {  # WHAT REASON ARGS...: the check fails, naming REASON
  local what=$1 reason=$2
  shift 2
  if bash "$check" "$@" "$payload" >"$work/out" 2>&1; then
    fail "$what: passed"
  fi
  grep -qF -- "$reason" "$work/out" || { cat "$work/out" >&2; fail "$what: no '$reason'"; }
}
# A copy of the program with its map beside it, as NAME.exe in the work folder.
copy() {  # NAME [MAP]
  cp "$exe" "$work/$1.exe"
  cp "${2:-${exe%.exe}.map}" "$work/$1.map"
  echo "$work/$1.exe"
}
# Sets bits in the copy's COFF header or in a section header's characteristics.
set_bits() {  # FILE symbols|SECTION
  python3 - "$@" <<'PY'
import struct, sys
path, what = sys.argv[1:]
image = bytearray(open(path, "rb").read())
coff = struct.unpack_from("<I", image, 0x3C)[0] + 4
if what == "symbols":
    struct.pack_into("<II", image, coff + 8, 0x100, 1)  # a table of one symbol
else:
    count, optional = struct.unpack_from("<H", image, coff + 2)[0], struct.unpack_from("<H", image, coff + 16)[0]
    table = coff + 20 + optional
    for at in range(table, table + 40 * count, 40):
        if image[at:at + 8].rstrip(b"\0") == what.encode():
            struct.pack_into("<I", image, at + 36, struct.unpack_from("<I", image, at + 36)[0] | 0x80000000)
open(path, "wb").write(image)
PY
}

passes "the program as built" "$exe"
passes "the test program as built" --test-program "$test_exe"

refuses "the test program as the shipped one" "other than COREDLL.dll" "$test_exe"
refuses "the shipped program as the test one" "storeapi_standin.dll gives" --test-program "$exe"
unstripped=${exe%.exe}.unstripped.exe
[ -f "$unstripped" ] || fail "no unstripped copy $unstripped beside the program"
cp "$unstripped" "$work/unstripped.exe"
cp "${exe%.exe}.map" "$work/unstripped.map"
refuses "the unstripped copy" "debug sections: .debug_" "$work/unstripped.exe"

symbols=$(copy symbols)
set_bits "$symbols" symbols
refuses "a symbol table" "a COFF symbol table" "$symbols"

writable=$(copy writable)
set_bits "$writable" .rsrc
refuses "a writable .rsrc" ".rsrc is writable" "$writable"

# FindResource renamed FindResourceW by <windows.h> in one file: the name the map would show.
sed 's/12FindResourceE/13FindResourceWE/' "${exe%.exe}.map" >"$work/renamed-source.map"
! cmp -s "${exe%.exe}.map" "$work/renamed-source.map" || fail "no FindResource of ours in the map"
renamed=$(copy renamed "$work/renamed-source.map")
refuses "a function renamed by a macro" "renamed by a <windows.h> macro" "$renamed"

unmapped=$(copy unmapped)
rm "$work/unmapped.map"
refuses "no link map" "no link map" "$unmapped"

# The step gives the writable copy back as the build shipped it, byte for byte (the flag and the
# checksum), and the check passes it.
python3 "$step" .rsrc "$writable" "$work/again.exe" || fail "the step refused a writable copy"
cmp -s "$work/again.exe" "$exe" || fail "the step's image is not the shipped one"

head -c 300 "$exe" >"$work/short.exe"
while read -r what section input; do
  rm -f "$work/stepped.exe"
  if python3 "$step" "$section" "$input" "$work/stepped.exe" 2>"$work/out"; then
    fail "the step took $what"
  fi
  [ -s "$work/out" ] || fail "the step said nothing of $what"
  [ ! -e "$work/stepped.exe" ] || fail "the step wrote an image from $what"
done <<EOF
a_cut_short_image .rsrc $work/short.exe
no_PE_image .rsrc ${exe%.exe}.map
no_such_section .nosuch $exe
EOF
echo "arm image check: both programs pass; each fault refused; the post-link step restores the shipped bytes"
