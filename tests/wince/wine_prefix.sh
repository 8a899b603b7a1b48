# Makes the Wine prefix the tests share, once; a prefix that exists is kept.
source "$(dirname "$0")/wine.sh"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || wine_fail "wineboot could not make $WINEPREFIX"
fi
# The prefix is written out only when its server stops.
wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || wine_fail "no prefix in $WINEPREFIX"
