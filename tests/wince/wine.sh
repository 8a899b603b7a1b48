# Sourced by the Wine tests: the shared Wine prefix, quiet, without a display.
#   FW_WINE_PREFIX  the prefix to use (default: wine-prefix in the build folder, set by ctest)
export WINEPREFIX="${FW_WINE_PREFIX:?FW_WINE_PREFIX names the Wine prefix}"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, no display.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine_fail() {
  echo "FAIL: $*" >&2
  exit 1
}
