# The device program as the ARM Windows CE build made it:
#   arm_image_check.sh [--test-program] ARM-PROGRAM PAYLOAD-DIR
# A program the device's loader starts (ARM or Thumb, Windows CE GUI subsystem, COREDLL.dll its
# only library and every import one that Windows CE 6 exports), carrying the four payload entries
# of PAYLOAD-DIR and its checksum record byte for byte, and shipped as a device keeps it: its
# .rsrc read-only (Windows CE keeps a module's writable pages resident, and .rsrc holds the
# payload), no debug sections and no COFF symbol table (stripped). Its link map beside it
# (ARM-PROGRAM with .map for .exe) names no function of ours as a wide core-library call, the mark
# of a <windows.h> macro that renamed it. --test-program: the ARM test program, which takes
# OpenStore and DismountStore from the test-only storeapi_standin.dll, and nothing else from it.
set -u
test_program=false
if [ "${1:-}" = --test-program ]; then
  test_program=true
  shift
fi
exe=$1
payload=$2
map=${exe%.exe}.map
exports=$(dirname "$0")/../../emulator/data/coredll-ce6-exports.txt
readobj=$(command -v llvm-readobj || command -v llvm-readobj-14) || { echo "FAIL: no llvm-readobj" >&2; exit 1; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

headers=$("$readobj" --file-headers "$exe") || fail "llvm-readobj cannot read $exe"
machine=$(sed -n 's/^  Machine: //p' <<<"$headers")
subsystem=$(sed -n 's/^  Subsystem: //p' <<<"$headers")
grep -qE '\((0x1C0|0x1C2)\)$' <<<"$machine" || fail "machine $machine, not ARM (0x1C0) or Thumb (0x1C2)"
grep -qE '\(0x9\)$' <<<"$subsystem" || fail "subsystem $subsystem, not Windows CE GUI (0x9)"

imports=$("$readobj" --coff-imports "$exe" |
  awk '/^  Name: /{dll=toupper($2)} /^  Symbol: /{print dll, $2}')
[ -n "$imports" ] || fail "no imports read from $exe"
if $test_program; then
  standin=$(awk '$1 == "STOREAPI_STANDIN.DLL" {print $2}' <<<"$imports" | sort | paste -sd ' ')
  [ "$standin" = "DismountStore OpenStore" ] ||
    fail "storeapi_standin.dll gives \"$standin\", not DismountStore and OpenStore"
  imports=$(awk '$1 != "STOREAPI_STANDIN.DLL"' <<<"$imports")
fi
others=$(awk '$1 != "COREDLL.DLL" {print $1}' <<<"$imports" | sort -u)
[ -z "$others" ] || fail "imports from libraries other than COREDLL.dll: $others"
calls=$(awk '{print $2}' <<<"$imports" | sort -u)
missing=$(grep -vxFf "$exports" <<<"$calls")
[ -z "$missing" ] || fail "imported but not exported by Windows CE 6's COREDLL.dll: $(paste -sd ' ' <<<"$missing")"

# As shipped: stripped, and the payload's section read-only. The names of a stripped image's
# sections are their own (a long name lives in the symbol table's strings, "/4" without it).
section_flags=$("$readobj" --sections "$exe" | awk '
  /^    Name: /{name=$2}
  /^    Characteristics \[ /{flags=$3; gsub(/[()]/, "", flags); print name, flags}')
debug=$(awk '$1 ~ /^(\.debug|\/[0-9])/ {print $1}' <<<"$section_flags" | paste -sd ' ')
[ -z "$debug" ] || fail "debug sections: $debug"
symbols=$(awk '/^  PointerToSymbolTable: /{p=$2} /^  SymbolCount: /{n=$2} END{print p, n}' <<<"$headers")
[ "$symbols" = "0x0 0" ] || fail "a COFF symbol table (at, count: $symbols): the image is not stripped"
rsrc=$(awk '$1 == ".rsrc" {print $2}' <<<"$section_flags")
[ -n "$rsrc" ] || fail "no .rsrc section"
(((rsrc & 0x80000000) == 0)) || fail ".rsrc is writable (characteristics $rsrc): the device would keep the payload resident"

[ -f "$map" ] || fail "no link map $map beside the program"
renamed=$(for call in $(grep 'W$' <<<"$calls"); do
  grep -oE "_ZN[A-Za-z0-9_]*[A-Za-z_]${#call}$call[EI]" "$map"
done)
[ -z "$renamed" ] || fail "functions of ours renamed by a <windows.h> macro:" $(sort -u <<<"$renamed")

# A resource's bytes are found through the section that holds its address.
sections=$("$readobj" --sections "$exe" |
  awk '/^    VirtualSize: /{size=$2} /^    VirtualAddress: /{va=$2} /^    PointerToRawData: /{print va, size, $2}')
file_offset() {  # RVA
  local va size raw
  while read -r va size raw; do
    if (($1 >= va && $1 < va + size)); then
      echo $(($1 - va + raw))
      return 0
    fi
  done <<<"$sections"
  return 1
}
crc32() {  # FILE OFFSET SIZE
  python3 -c 'import sys, zlib
f = open(sys.argv[1], "rb")
f.seek(int(sys.argv[2]))
print("%08x" % zlib.crc32(f.read(int(sys.argv[3]))))' "$@"
}

resources=$("$readobj" --coff-resources "$exe" | awk '
  /^  Type: /{type=$2}
  /^    Name: \(ID /{id=$3; sub(/\)/, "", id)}
  /^ *DataRVA: /{rva=$2}
  /^ *DataSize: /{print type, id, rva, $2}')
[ "$(wc -l <<<"$resources")" -eq 5 ] || fail "not the four payload entries and the record among the resources: $resources"
summary=()
for row in "FIRMWARE 101 image.bin" "FIRMWARE 105 description.reg" "DRIVER 102 norfmd.dll" \
           "DRIVER 106 fsdcs.dll" "CHECKSUMS 1 record/payload_record.inc"; do
  set -- $row
  file=$payload/$3
  size=$(stat -c %s "$file") || fail "no payload file $file"
  read -r _ _ rva resource_size < <(awk -v t="$1" -v i="$2" '$1 == t && $2 == i' <<<"$resources")
  [ -n "${rva:-}" ] || fail "no resource $1 $2 ($3)"
  [ "$resource_size" -eq "$size" ] || fail "resource $1 $2 holds $resource_size bytes, $3 $size"
  offset=$(file_offset "$rva") || fail "resource $1 $2 at $rva lies in no section"
  want=$(crc32 "$file" 0 "$size")
  got=$(crc32 "$exe" "$offset" "$size")
  [ "$got" = "$want" ] || fail "resource $1 $2 has CRC-32 $got, $3 $want"
  summary+=("$1 $2 $size bytes crc $got;")
  unset rva
done
libraries="$(wc -l <<<"$calls") calls from COREDLL.dll, all exported"
$test_program && libraries+=", OpenStore and DismountStore from the test-only storeapi_standin.dll"
echo "$(basename "$exe"): $machine, $subsystem, $libraries; stripped, .rsrc read-only;" "${summary[*]}"
