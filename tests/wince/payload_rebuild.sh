# Every program that carries the payload is built again when the payload changes: a Windows build
# in a temporary folder, made with one payload, then given another folder and then that folder's
# files changed in place; after each build, inspect finds the current payload in each program.
# Run as: bash SCRIPT SOURCE-DIR FWUPDATE-SIM PAYLOAD-GEN TOOLCHAIN-FILE
set -u
src=$(realpath "$1")
sim=$(realpath "$2")
gen=$(realpath -m "$3")
toolchain=$(realpath "$4")
work=$(mktemp -d "${TMPDIR:-/tmp}/fwupdate-payload-rebuild.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -x "$gen" ] || { echo "skipped: no payload-gen in the host build ($gen)"; exit 77; }
build=$work/build
# The programs that carry the payload's resources.
programs=("$build/fwupdate.exe" "$build/wine-tests/fw_wine_contract_tests.exe")

# Builds them, then checks that each lists FOLDER's files: size and CRC-32, recorded and actual.
build_and_inspect() {  # FOLDER WHAT
  cmake --build "$build" --parallel 4 --target fwupdate fw_wine_contract_tests \
    >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log" >&2; fail "$2: the build failed"; }
  python3 - "$1" >"$work/want" <<'PY'
import sys, zlib
folder = sys.argv[1]
version = next(line.split('"')[3] for line in open(folder + "/description.reg", encoding="latin-1")
               if line.startswith('"Version"='))
print("version", version)
for kind, id, name in (("FIRMWARE", 101, "image.bin"), ("FIRMWARE", 105, "description.reg"),
                       ("DRIVER", 102, "norfmd.dll"), ("DRIVER", 106, "fsdcs.dll")):
    data = open(folder + "/" + name, "rb").read()
    crc = "%08x" % zlib.crc32(data)
    print(kind, id, len(data), "crc32", crc, "actual", crc)
PY
  for program in "${programs[@]}"; do
    "$sim" inspect "$program" >"$work/got" 2>"$work/err" ||
      { cat "$work/err" >&2; fail "$2: inspect $program ended $?"; }
    sed -E '1s/^model [^,]*, //' "$work/got" | tr -s ' ' | cmp -s - "$work/want" ||
      { diff <(sed -E '1s/^model [^,]*, //' "$work/got" | tr -s ' ') "$work/want" >&2
        fail "$2: $program does not carry the payload of $1"; }
  done
}

"$gen" --version V1.7 --image-size 1000000 "$work/first" || fail "payload-gen"
"$gen" --version V1.8 --image-size 1100000 "$work/second" || fail "payload-gen"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DFW_PAYLOAD_DIR="$work/first" >"$work/configure.log" 2>&1 ||
  { tail -n 30 "$work/configure.log" >&2; fail "the configure failed"; }
build_and_inspect "$work/first" "the first build"

cmake "$build" -DFW_PAYLOAD_DIR="$work/second" >"$work/configure.log" 2>&1 ||
  { tail -n 30 "$work/configure.log" >&2; fail "the configure with another payload failed"; }
build_and_inspect "$work/second" "the build with another payload folder"

"$gen" --version V1.9 --image-size 900000 "$work/second" || fail "payload-gen"
build_and_inspect "$work/second" "the build after the payload's files changed"
echo "payload rebuild: each program carries the payload it was last built with, three times over"
