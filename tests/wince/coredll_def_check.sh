# coredll.def asks only for what the device's core library has: DEF-FILE EXPORT-LIST. Every call
# the module-definition file lists (its @N suffix aside) must be a name of the export list.
set -u
def=$1
exports=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

calls=$(sed -n 's/^  \([A-Za-z_][A-Za-z0-9_]*\)\(@[0-9]*\)\{0,1\}$/\1/p' "$def")
[ "$(wc -w <<<"$calls")" -ge 20 ] || fail "could not read the calls from $def"
[ "$(wc -l <"$exports")" -ge 1000 ] || fail "could not read the export list $exports"
missing=$(grep -vxFf "$exports" <<<"$calls")
[ -z "$missing" ] || fail "$def lists calls that Windows CE 6's COREDLL.dll does not export:" $missing
echo "coredll.def: $(wc -w <<<"$calls") calls, each exported by Windows CE 6's COREDLL.dll"
