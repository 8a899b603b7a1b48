#!/usr/bin/env bash
# Installs what a Debian 12 machine lacks for the test suite (cmake --workflow --preset test):
# a fresh one has CMake, Ninja, the compilers and GoogleTest, not Unicorn, which runs the shipped
# ARM program. With --ci, also what .ci/run's other builds need (the sanitizers, clang-tidy, the
# Windows builds and Wine). Only what is missing is installed, so a set-up machine runs no
# apt-get at all.
# bash tools/setup.sh [--ci]
set -euo pipefail

ci=false
case "${1:-}" in
  "") ;;
  --ci) ci=true ;;
  *)
    echo "usage: bash tools/setup.sh [--ci]" >&2
    exit 2
    ;;
esac

need=()
# Commands that may come from elsewhere than a package: only their absence asks for one.
command_from() {  # COMMAND PACKAGE
  command -v "$1" >/dev/null || need+=("$2")
}
package() {  # PACKAGE...
  local p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
  done
}

command_from cmake cmake
command_from ninja ninja-build
command_from g++ g++
# The walkthrough's test and the ARM build's read-only resources.
command_from python3 python3
package libgtest-dev libgmock-dev
# Unicorn runs the shipped ARM program (run --program); pkg-config finds it.
package libunicorn-dev pkg-config
# The configures of the device build's payload are tried with the 64-bit mingw-w64 toolchain.
package g++-mingw-w64-x86-64-posix

if $ci; then
  command_from clang++ clang
  command_from clang-format clang-format
  command_from clang-tidy clang-tidy
  package libbenchmark-dev libclang-rt-14-dev
  # The device program: mingw-w64 with the posix thread model (GoogleTest needs std::thread),
  # Wine to run it, llvm-readobj to look inside it.
  package g++-mingw-w64-i686-posix wine wine64 llvm
  # The 32-bit program under a 32-bit Wine, which comes with Debian's i386 architecture.
  if ! dpkg -s wine32:i386 >/dev/null 2>&1; then
    need+=(wine32:i386)
  fi
fi

[ ${#need[@]} -gt 0 ] || exit 0

as_root=()
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || {
    echo "setup: missing ${need[*]}; run this as root to install them" >&2
    exit 1
  }
  as_root=(sudo)
fi
echo "setup: installing ${need[*]}"
if [[ " ${need[*]} " == *" wine32:i386 "* ]] &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
