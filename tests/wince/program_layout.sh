# The desktop Windows build of the device program, as the device's loader would judge it:
#   program_layout.sh PROGRAM DEF-FILE PAYLOAD-DIR EXPORT-LIST LINK-MAP
# - every call listed in the module-definition file is imported from COREDLL.dll, and every call
#   imported from COREDLL.dll is one that Windows CE 6 exports (EXPORT-LIST);
# - the storage manager comes from the test-only stand-in library, the C runtime of the desktop
#   build from msvcrt.dll (or the api-ms-win-crt libraries), and any other library only because
#   the toolchain's runtime takes it: the link's cross-reference (LINK-MAP, made with --cref and
#   --no-demangle) shows which file of the program took each symbol from where, and none of the
#   program's own files may take anything from a library but those, nor a C runtime call that
#   CE lacks;
# - no function of ours bears the name of a wide core-library call (FindResourceW), the mark of a
#   <windows.h> macro that renamed it;
# - the resources hold the four payload entries under FIRMWARE and DRIVER, each as long as its
#   payload file, and the checksum record the program was compiled with as CHECKSUMS 1;
# - no test-only library sits beside the program, where a copy of its folder for a device would
#   take it along.
set -u
exe=$1
def=$2
payload=$3
exports=$4
map=$5
readobj=$(command -v llvm-readobj || command -v llvm-readobj-14) || { echo "FAIL: no llvm-readobj" >&2; exit 1; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for dll in coredll.dll storeapi_standin.dll; do
  beside=$(find "$(dirname "$exe")" -maxdepth 1 -iname "$dll")
  [ -z "$beside" ] || fail "the test-only $beside sits beside the program"
done
[ "$(wc -l <"$exports")" -ge 1000 ] || fail "could not read the export list $exports"
[ -f "$map" ] || fail "no link map $map"

imports=$("$readobj" --coff-imports "$exe" | awk '/^  Name: /{dll=$2} /^  Symbol: /{print dll, $2}')
[ -n "$imports" ] || fail "no imports read from $exe"
from() { awk -v dll="$1" 'toupper($1) == toupper(dll) {print $2}' <<<"$imports" | sort -u; }

# COREDLL.dll: exactly the module-definition file's calls, each one the device has.
wanted=$(sed -n 's/^  \([A-Za-z_][A-Za-z0-9_]*\)\(@[0-9]*\)\{0,1\}$/\1/p' "$def" | sort -u)
[ "$(wc -l <<<"$wanted")" -ge 20 ] || fail "could not read the calls from $def"
coredll=$(from COREDLL.dll)
for call in $wanted; do
  grep -qxF "$call" <<<"$coredll" || fail "$call is not imported from COREDLL.dll"
done
extra=$(grep -vxFf <(echo "$wanted") <<<"$coredll")
[ -z "$extra" ] || fail "imported from COREDLL.dll but not listed in $def:" $extra
missing=$(grep -vxFf "$exports" <<<"$coredll")
[ -z "$missing" ] || fail "imported from COREDLL.dll but not exported by Windows CE 6's:" $missing
# No function of ours bears the name of a wide core-library call: <windows.h> maps the plain name
# to it (FindResource to FindResourceW), which renames an operation of ours of that plain name in
# each file that sees the macro, and the program holds both names.
renamed=$(for call in $(grep 'W$' <<<"$coredll"); do
  grep -oE "_ZN[A-Za-z0-9_]*[A-Za-z_]${#call}$call[EI]" "$map"
done)
[ -z "$renamed" ] || fail "functions of ours renamed by a <windows.h> macro:" $(sort -u <<<"$renamed")

# The storage manager: the stand-in's two calls and nothing else from it (on 32-bit x86 the
# stdcall one under its decorated name).
standin=$(from storeapi_standin.dll | sed 's/@[0-9]*$//' | tr '\n' ' ')
[ "$standin" = "DismountStore OpenStore " ] || fail "storeapi_standin.dll gives \"$standin\", not DismountStore and OpenStore"

# Which file took which symbol from which file, from the cross-reference table: one line each,
# SYMBOL DEFINED-IN TAKEN-BY, for what the program's own files take. A file of the toolchain has
# an absolute path outside the build folder; the program's own files (its objects and libraries,
# the import libraries made here) are in the build folder, which the linker names relative to it.
build=$(cd "$(dirname "$map")" && pwd)
taken=$(awk -v build="$build/" '
  function ours(file) { return substr(file, 1, 1) != "/" || index(file, build) == 1 }
  /^Cross Reference Table/ {table = 1; next}
  !table || /^Symbol  / || NF == 0 {next}
  /^[^ ]/ {symbol = $1; defined = $2; next}
  ours($1) {print symbol, defined, $1}' "$map")
[ -n "$taken" ] || fail "no cross-reference table in $map (link with --cref)"
# The toolchain's C and C++ runtime: its start-up objects, libstdc++, libgcc, the mingw and
# threads libraries, and the C runtime's import library.
crt='lib(msvcrt|ucrt|ucrtbase|api-ms-win-crt-[a-z0-9-]*)\.a'
runtime="/(crt[0-9a-z]*\.o|lib(stdc\+\+|supc\+\+|gcc|gcc_eh|mingw32|mingwex|moldname|pthread|winpthread)\.a|$crt)(\(| )"
outside=$(awk -v build="$build/" 'substr($2, 1, 1) == "/" && index($2, build) != 1' <<<"$taken" |
  grep -vE "^[^ ]+ [^ ]*$runtime" | awk '{print "  " $3 " takes " $1 " from " $2}')
[ -z "$outside" ] || fail "the program's own code calls a library that is neither COREDLL.dll, the stand-in nor the C runtime:
$outside"

# The C runtime calls of the program's own code are ones that the device's core library has
# too; the desktop's accessor of stdin and stdout is what CE spells _getstdfilex.
undecorate=cat
if "$readobj" --file-headers "$exe" | grep -q IMAGE_FILE_MACHINE_I386; then
  undecorate="sed -e s/^_// -e s/@[0-9]*$//"
fi
crt_calls=$(grep -E "^[^ ]+ [^ ]*/$crt\\(" <<<"$taken" | awk '{print $1}' | sed 's/^__imp_//' |
  $undecorate | sort -u)
crt_missing=$(grep -vxFf "$exports" <<<"$crt_calls" | grep -vxE '__acrt_iob_func|__iob_func|_iob')
[ -z "$crt_missing" ] || fail "the program's own code calls C runtime functions that Windows CE 6's COREDLL.dll lacks:" $crt_missing

# Every library the program imports from is one of these, or one only the runtime takes.
summary=()
for dll in $(awk '{print $1}' <<<"$imports" | sort -u); do
  n=$(from "$dll" | wc -l)
  case "${dll,,}" in
    coredll.dll) summary+=("$dll: $n calls, each exported by Windows CE 6's COREDLL.dll") ;;
    storeapi_standin.dll) summary+=("$dll (test-only storage manager): $standin") ;;
    msvcrt.dll | api-ms-win-crt-*) summary+=("$dll: $n calls of the desktop build's C runtime, $(wc -w <<<"$crt_calls") of them from the program's own code") ;;
    *) summary+=("$dll: $n calls, all from the toolchain's runtime, none from the program's own code") ;;
  esac
done

resources=$("$readobj" --coff-resources "$exe" | awk '
  /^  Type: /{type=$2}
  /^    Name: \(ID /{id=$3; sub(/\)/, "", id)}
  /DataSize: /{print type, id, $2}')
for row in "FIRMWARE 101 image.bin" "FIRMWARE 105 description.reg" "DRIVER 102 norfmd.dll" \
           "DRIVER 106 fsdcs.dll" "CHECKSUMS 1 record/payload_record.inc"; do
  set -- $row
  size=$(stat -c %s "$payload/$3")
  grep -qx "$1 $2 $size" <<<"$resources" || fail "no resource $1 $2 of $size bytes ($3)"
done
[ "$(wc -l <<<"$resources")" -eq 5 ] || fail "more resources than the four entries and the record: $resources"
printf '%s\n' "${summary[@]}"
echo "resources: FIRMWARE 101, 105, DRIVER 102, 106, CHECKSUMS 1"
