#!/usr/bin/env bash
# Installs what a Debian 12 machine lacks for the test suite (cmake --workflow --preset test):
# a fresh one has CMake, Ninja, the compilers and GoogleTest, not Unicorn 2.1, which runs the
# shipped ARM program. With --ci, also what .ci/run's other builds need (the sanitizers,
# clang-tidy, the Windows builds and Wine). Only what is missing is installed, so a set-up machine
# runs no apt-get at all.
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
# Unicorn runs the shipped ARM program (run --program); pkg-config finds it. 2.1 or later: 2.0
# takes some 40 times as long for each store the program makes. Debian 12 has 2.0.1, so there
# it comes from Debian 13 (trixie), pinned so that nothing else does.
package pkg-config
unicorn_from_trixie=false
if ! pkg-config --atleast-version=2.1 unicorn 2>/dev/null; then
  need+=(libunicorn-dev)
  # shellcheck disable=SC1091
  [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" != bookworm ] || unicorn_from_trixie=true
fi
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
if $unicorn_from_trixie; then
  # Where apt reads its sources and pins (APT_CONFIG may move them).
  sources=/etc/apt/sources.list.d/ pins=/etc/apt/preferences.d/
  eval "$(apt-config shell sources Dir::Etc::sourceparts/d pins Dir::Etc::preferencesparts/d)"
  printf '%s\n' "Types: deb" "URIs: http://deb.debian.org/debian" "Suites: trixie" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    "${as_root[@]}" tee "${sources}fwupdate-unicorn-trixie.sources" >/dev/null
  # A named package's pin outranks the general one: only these two come from trixie.
  printf '%s\n' "Package: libunicorn-dev libunicorn2t64" "Pin: release n=trixie" \
    "Pin-Priority: 990" "" "Package: *" "Pin: release n=trixie" "Pin-Priority: -1" |
    "${as_root[@]}" tee "${pins}fwupdate-unicorn-trixie" >/dev/null
fi
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
