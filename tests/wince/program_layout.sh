# The device program's layout: PROGRAM DEF-FILE PAYLOAD-DIR. Every call listed in the
# module-definition file is imported from COREDLL.dll, and the resources hold the four payload
# entries under FIRMWARE and DRIVER, each as long as its payload file.
set -u
exe=$1
def=$2
payload=$3
readobj=$(command -v llvm-readobj || command -v llvm-readobj-14) || { echo "FAIL: no llvm-readobj" >&2; exit 1; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

imports=$("$readobj" --coff-imports "$exe" | awk '/^  Name: /{dll=$2} /Symbol: /{print dll, $2}')
wanted=$(sed -n 's/^  \([A-Za-z]*\)\(@[0-9]*\)\{0,1\}$/\1/p' "$def")
[ "$(wc -l <<<"$wanted")" -ge 30 ] || fail "could not read the calls from $def"
for call in $wanted; do
  grep -qx "COREDLL.dll $call" <<<"$imports" || fail "$call is not imported from COREDLL.dll"
done
# Nothing beyond the module-definition file comes from COREDLL.dll.
extra=$(awk '$1 == "COREDLL.dll" {print $2}' <<<"$imports" | grep -vxF "$wanted")
[ -z "$extra" ] || fail "imported from COREDLL.dll but not listed: $extra"

resources=$("$readobj" --coff-resources "$exe" | awk '
  /^  Type: /{type=$2}
  /^    Name: \(ID /{id=$3; sub(/\)/, "", id)}
  /DataSize: /{print type, id, $2}')
for row in "FIRMWARE 101 image.bin" "FIRMWARE 105 description.reg" "DRIVER 102 norfmd.dll" \
           "DRIVER 106 fsdcs.dll"; do
  set -- $row
  size=$(stat -c %s "$payload/$3")
  grep -qx "$1 $2 $size" <<<"$resources" || fail "no resource $1 $2 of $size bytes ($3)"
done
[ "$(wc -l <<<"$resources")" -eq 4 ] || fail "more resources than the four entries: $resources"
echo "COREDLL.dll: $(wc -w <<<"$wanted") calls; resources: FIRMWARE 101, 105, DRIVER 102, 106"
