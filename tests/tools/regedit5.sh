# A device staged from the registry editor's version 5 export (UTF-16LE with its byte-order
# mark, CR LF lines) runs, and its registry.reg is written back in that form.
source "$(dirname "$0")/lib.sh"
command -v iconv >/dev/null || { echo "skipped: no iconv to make a UTF-16 export with"; exit 77; }

sim init --legacy "$WORK/dev"
reg=$WORK/dev/registry.reg
{ printf '\xFF\xFE'
  sed -e '1s/^REGEDIT4$/Windows Registry Editor Version 5.00/' -e 's/$/\r/' "$reg" | iconv -f UTF-8 -t UTF-16LE
} >"$reg.v5"
mv "$reg.v5" "$reg"

show_device "$WORK/dev"
expect_in "$WORK/show" 'Version: V1.0' "show on a device staged from a version 5 export"
sim run --no-wait --device "$WORK/dev" -- -s
expect_status 0 "legacy run on a version 5 registry"

[ "$(head -c 2 "$reg" | od -An -tx1 | tr -d ' ')" = "fffe" ] || fail "registry.reg lost its byte-order mark"
tail -c +3 "$reg" | iconv -f UTF-16LE -t UTF-8 >"$WORK/reg.txt" || fail "registry.reg is not UTF-16LE"
[ "$(head -n 1 "$WORK/reg.txt")" = $'Windows Registry Editor Version 5.00\r' ] ||
  { head -n 1 "$WORK/reg.txt" | od -c >&2; fail "registry.reg lost its version 5 header"; }
! grep -qv $'\r$' "$WORK/reg.txt" || fail "registry.reg has lines without CR LF"
# The first boot of the new image wrote its version there.
expect_in "$WORK/reg.txt" "\"Version\"=\"$PAYLOAD_VERSION\"" "registry.reg after the legacy run"
show_device "$WORK/dev"
expect_in "$WORK/show" "Version: $PAYLOAD_VERSION" "show after the run"

# A key deletion, as an export may hold one, is refused with its line.
printf '\xFF\xFE' >"$reg"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_LOCAL_MACHINE\\Drivers]\r\n' | iconv -f UTF-8 -t UTF-16LE >>"$reg"
sim run --no-wait --device "$WORK/dev" -- -s
expect_status 2 "run with a key deletion"
expect_one_error_line "run with a key deletion"
expect_in "$WORK/err" 'line 3: deleting keys ([-...]) is not supported' "run with a key deletion"
exit 0
