# The device program's build says at configure time which payload it embeds, takes it from the one
# place it is given, and never another: configures of the 64-bit Windows build (the same CMake as
# the ARM one) in a temporary folder.
# Run as: bash SCRIPT SOURCE-DIR HOST-BUILD-DIR PAYLOAD-GEN
set -u
src=$(realpath "$1")
host=$(realpath "$2")
gen=$(realpath "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/fwupdate-device-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v x86_64-w64-mingw32-g++-posix >/dev/null || {
  echo "skipped: no mingw-w64 compiler (bash tools/setup.sh installs it)"
  exit 77
}

configure() {  # NAME ARGS...: configures into $work/NAME; leaves $status and $work/NAME.log
  local name=$1
  shift
  cmake -S "$src" -B "$work/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
    -DFW_BUILD_TESTS=OFF "$@" >"$work/$name.log" 2>&1
  status=$?
}
expect_in() {  # FILE TEXT WHAT
  grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$3: no '$2'"; }
}
# The identity the configure must print for the files in FOLDER: model, version, and each
# entry's size and CRC-32 computed here from the bytes.
expect_identity() {  # LOG FOLDER WHAT
  local model version
  model=$(sed -n 's/^"ModelName"="\([^"]*\)".*/\1/p' "$2/description.reg")
  version=$(sed -n 's/^"Version"="\([^"]*\)".*/\1/p' "$2/description.reg")
  expect_in "$1" ": model $model, version $version" "$3"
  while read -r type id file; do
    line=$(python3 -c 'import sys, zlib, os
data = open(sys.argv[1], "rb").read()
print("%s bytes, CRC-32 %08x" % (len(data), zlib.crc32(data)))' "$2/$file")
    expect_in "$1" "  $type $id: $line" "$3"
  done <<'ENTRIES'
FIRMWARE 101 image.bin
FIRMWARE 105 description.reg
DRIVER 102 norfmd.dll
DRIVER 106 fsdcs.dll
ENTRIES
}

# A release folder: its host build is made at configure time, and the configure names it.
"$gen" --version V1.7 --image-size 1000000 "$work/mine" || fail "payload-gen"
configure release -DFW_PAYLOAD_DIR="$work/mine"
[ "$status" -eq 0 ] || { cat "$work/release.log" >&2; fail "configure with a release: status $status"; }
expect_in "$work/release.log" "The device program embeds the payload of $work/mine: " "a release"
expect_identity "$work/release.log" "$work/mine" "a release"
for file in image.bin description.reg norfmd.dll fsdcs.dll; do
  cmp -s "$work/mine/$file" "$work/release/host/payload/$file" ||
    fail "a release: the host build's $file is not the release's"
done

# A host build given: its payload, as it is, and said to be the synthetic one when it is.
configure given -DFW_HOST_BUILD_DIR="$host"
[ "$status" -eq 0 ] || { cat "$work/given.log" >&2; fail "configure with FW_HOST_BUILD_DIR: status $status"; }
host_source=$(sed -n 's/^FW_PAYLOAD_DIR:PATH=//p' "$host/CMakeCache.txt")
if [ -z "$host_source" ]; then
  expect_in "$work/given.log" "The device program embeds the synthetic payload (payload-gen's, not a release" "a host build"
else
  expect_in "$work/given.log" "The device program embeds the payload of $host_source: " "a host build"
fi
expect_identity "$work/given.log" "$host/payload" "a host build"

mkdir "$work/bad"
cp "$work/mine"/* "$work/bad/"
head -c 999999 "$work/mine/image.bin" >"$work/bad/image.bin"
# Never another payload than the one asked for: each of these stops the configure, says why,
# and names no payload as embedded.
while IFS='|' read -r name args message; do
  eval "configure $name $args"
  [ "$status" -ne 0 ] || { cat "$work/$name.log" >&2; fail "$name: the configure went on"; }
  # CMake wraps an error's lines: the message is looked for with the lines joined.
  tr -s ' \n' '  ' <"$work/$name.log" | grep -qF -- "$message" ||
    { cat "$work/$name.log" >&2; fail "$name: no '$message'"; }
  ! grep -q "The device program embeds" "$work/$name.log" || fail "$name: a payload was named as embedded"
done <<CASES
missing|-DFW_PAYLOAD_DIR="$work/none"|FW_PAYLOAD_DIR $work/none has no image.bin
bad|-DFW_PAYLOAD_DIR="$work/bad"|payload-check: $work/bad/image.bin
two|-DFW_HOST_BUILD_DIR="$host" -DFW_PAYLOAD_DIR="$work/mine"|but FW_HOST_BUILD_DIR $host holds
relative|-DFW_PAYLOAD_DIR:PATH=mine|FW_PAYLOAD_DIR mine is relative
CASES
exit 0
