# Every program that carries the payload is built again when the payload changes, and only then: a
# Windows build in a temporary folder, made with one payload, built again unchanged, then given
# another folder, then that folder's files changed in place, then older-dated files of another
# version put back; after each build, inspect finds the current payload in each program.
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
  for program in "${programs[@]}" "$build/host/fwupdate-sim"; do
    if [ "$program" = "$build/host/fwupdate-sim" ]; then
      # The host build's runner, which the same build made again, lists its own payload.
      "$program" payload >"$work/got" 2>"$work/err"
    else
      "$sim" inspect "$program" >"$work/got" 2>"$work/err"
    fi || { cat "$work/err" >&2; fail "$2: listing the payload of $program failed"; }
    sed -E '1s/^model [^,]*, //' "$work/got" | tr -s ' ' | cmp -s - "$work/want" ||
      { diff <(sed -E '1s/^model [^,]*, //' "$work/got" | tr -s ' ') "$work/want" >&2
        fail "$2: $program does not carry the payload of $1"; }
  done
}
# The modification times of the programs, to the nanosecond.
program_times() { stat -c '%n %y' "${programs[@]}" "$build/host/fwupdate-sim"; }

"$gen" --version V1.7 --image-size 1000000 "$work/first" || fail "payload-gen"
"$gen" --version V1.8 --image-size 1100000 "$work/second" || fail "payload-gen"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DFW_PAYLOAD_DIR="$work/first" >"$work/configure.log" 2>&1 ||
  { tail -n 30 "$work/configure.log" >&2; fail "the configure failed"; }
build_and_inspect "$work/first" "the first build"
# Nothing changed: nothing is made again (the payload's digests are all the build compares).
program_times >"$work/times"
build_and_inspect "$work/first" "a build with nothing changed"
program_times | cmp -s - "$work/times" || fail "a build with nothing changed made a program again"

cmake "$build" -DFW_PAYLOAD_DIR="$work/second" >"$work/configure.log" 2>&1 ||
  { tail -n 30 "$work/configure.log" >&2; fail "the configure with another payload failed"; }
build_and_inspect "$work/second" "the build with another payload folder"

"$gen" --version V1.9 --image-size 900000 "$work/second" || fail "payload-gen"
build_and_inspect "$work/second" "the build after the payload's files changed"

# The first folder's files put back over the second's as a backup restore leaves them (cp -a,
# tar, rsync -a): other bytes with dates older than the last build. The build embeds them, and the
# configure runs again and names their version.
cp -a "$work/first/." "$work/second/"
build_and_inspect "$work/second" "the build after older-dated files were put back"
grep -qF "The device program embeds the payload of $work/second: model VX-2650-CE, version V1.7" \
  "$work/build.log" || { cat "$work/build.log" >&2; fail "the configure did not say V1.7 again"; }
echo "payload rebuild: each program carries the payload it was last built with, five builds over"
