# platform/portable.h as Visual Studio 2005/2008 would read it (no <stdint.h>, _MSC_VER below
# 1600), played by the host's compiler: the pointer-sized integers that the compiler's own headers
# declared already (under _INTPTR_T_DEFINED and _UINTPTR_T_DEFINED) are left as they are, and
# where they did not, portable.h declares them as wide as a pointer.
# Usage: old_msvc_integers.sh CXX SOURCE-ROOT
set -u
cxx=$1
root=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/fwupdate-old-msvc.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
compile() {  # SOURCE-FILE: as the old compiler's C++03, its 64-bit integer spelled as it spells it
  local wide=()
  [ "$(getconf LONG_BIT)" = 64 ] && wide=(-D_WIN64)
  "$cxx" -std=c++98 -pedantic-errors -Werror -Wno-long-long -fsyntax-only -D_MSC_VER=1400 \
    "-D__int64=long long" "${wide[@]}" -I "$root" "$1" 2>"$work/errors"
}

# Declared by the compiler's headers as another type than portable.h would choose: a second
# declaration would conflict.
cat >"$work/declared.cpp" <<'CPP'
#define _INTPTR_T_DEFINED
#define _UINTPTR_T_DEFINED
typedef long intptr_t;
typedef unsigned long uintptr_t;
#include "platform/portable.h"
CPP
compile "$work/declared.cpp" || { cat "$work/errors" >&2; fail "portable.h declares intptr_t or uintptr_t again"; }

cat >"$work/undeclared.cpp" <<'CPP'
#include "platform/portable.h"
FW_STATIC_ASSERT(sizeof(intptr_t) == sizeof(void*), "intptr_t");
FW_STATIC_ASSERT(sizeof(uintptr_t) == sizeof(void*), "uintptr_t");
FW_STATIC_ASSERT(static_cast<uintptr_t>(-1) > 0, "uintptr_t is unsigned");
FW_STATIC_ASSERT(sizeof(int64_t) == 8 && sizeof(uint32_t) == 4, "fixed widths");
CPP
compile "$work/undeclared.cpp" || { cat "$work/errors" >&2; fail "portable.h's own integers"; }
echo "portable.h under an old Visual Studio: its intptr_t and uintptr_t kept, or its own declared"
