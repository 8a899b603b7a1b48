# Sourced by the Wine tests: the shared Wine prefix, quiet, without a display.
#   FW_WINE_PREFIX    the prefix to use (default: wine-prefix in the build folder, set by ctest)
#   FW_WINE_TEST_DIR  the folder of the test-only libraries (the core library's double), which
#                     is not the program's: Wine searches it as Windows searches PATH
export WINEPREFIX="${FW_WINE_PREFIX:?FW_WINE_PREFIX names the Wine prefix}"
if [ -n "${FW_WINE_TEST_DIR:-}" ]; then
  export WINEPATH="Z:${FW_WINE_TEST_DIR//\//\\}"
fi
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, no display.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine_fail() {
  echo "FAIL: $*" >&2
  exit 1
}
