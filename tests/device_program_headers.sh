#!/usr/bin/env bash
# The device program's sources include only headers that the device's oldest compilers have:
# Visual Studio 2005/2008 for ARMV4I ships a C++03 library, without <stdint.h> (which only
# platform/portable.h may name, behind its own declarations) and without anything of C++11 on.
# Usage: device_program_headers.sh [SOURCE-ROOT]
set -u
cd "${1:-$(dirname "$0")/..}" || exit 1

shipping=$(ls core/*.h core/*.cpp device/*.h device/*.cpp flash/*.h flash/*.cpp settings/*.h \
  settings/*.cpp platform/*.h platform/*.cpp platform/wince/*.h platform/wince/*.cpp \
  device_program/*.cpp 2>/dev/null)
[ "$(wc -w <<<"$shipping")" -ge 40 ] || { echo "FAIL: could not find the device program's sources" >&2; exit 1; }

newer='array|atomic|bit|charconv|chrono|cinttypes|compare|concepts|condition_variable|coroutine|cstdint|cuchar|filesystem|format|forward_list|functional|future|initializer_list|memory_resource|mutex|numbers|optional|random|ranges|ratio|regex|scoped_allocator|shared_mutex|source_location|span|string_view|system_error|thread|tuple|type_traits|typeindex|unordered_map|unordered_set|variant|version'
status=0
for file in $shipping; do
  while IFS= read -r line; do
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/\1/' <<<"$line")
    if grep -Eqx "$newer" <<<"$header"; then
      echo "FAIL: $file includes <$header>, which Visual Studio 2005/2008 lacks" >&2
      status=1
    elif [ "$header" = stdint.h ] && [ "$file" != platform/portable.h ]; then
      echo "FAIL: $file includes <stdint.h>: take the integers from platform/portable.h" >&2
      status=1
    elif [ "$header" = memory ] && grep -Eq 'unique_ptr|shared_ptr|make_unique|make_shared' "$file"; then
      echo "FAIL: $file takes <memory> for a smart pointer of C++11" >&2
      status=1
    fi
  done < <(awk '
      # What only a C++11-or-later host build compiles may take the newer headers.
      /^[[:space:]]*#[[:space:]]*if/ { depth++; if ($0 ~ /__cplusplus[[:space:]]*>=[[:space:]]*20[0-9]+L/ && !guard) guard = depth }
      /^[[:space:]]*#[[:space:]]*endif/ { if (guard == depth) guard = 0; depth-- }
      /^[[:space:]]*#[[:space:]]*include[[:space:]]*</ && !guard { print }' "$file")
  # Host-only helpers stay on the host side.
  if grep -Eq '#[[:space:]]*include[[:space:]]*"platform/(host|sim)/' "$file"; then
    echo "FAIL: $file includes a host-only header" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "device program: $(wc -w <<<"$shipping") sources, no header newer than C++03"
exit $status
