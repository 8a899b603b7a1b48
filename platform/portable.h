// The fixed-width integers and the language checks, written once for the device's C++03
// compilers and for the host's C++20 ones.
#pragma once

#include <stddef.h>

#if defined(_MSC_VER) && _MSC_VER < 1600
// Visual Studio 2005 and 2008 have no <stdint.h>.
typedef signed char int8_t;
typedef unsigned char uint8_t;
typedef short int16_t;
typedef unsigned short uint16_t;
typedef int int32_t;
typedef unsigned int uint32_t;
typedef __int64 int64_t;
typedef unsigned __int64 uint64_t;
// Their C headers (<stddef.h> among them) may have declared the pointer-sized two, under these
// guards.
#if !defined(_INTPTR_T_DEFINED)
#define _INTPTR_T_DEFINED
#if defined(_WIN64)
typedef __int64 intptr_t;
#else
typedef int intptr_t;
#endif
#endif
#if !defined(_UINTPTR_T_DEFINED)
#define _UINTPTR_T_DEFINED
#if defined(_WIN64)
typedef unsigned __int64 uintptr_t;
#else
typedef unsigned int uintptr_t;
#endif
#endif
#else
#include <stdint.h>
#endif

#define FW_JOIN_(a, b) a##b
#define FW_JOIN(a, b) FW_JOIN_(a, b)

#if __cplusplus >= 201103L
#define FW_STATIC_ASSERT(condition, what) static_assert(condition, what)
#define FW_OVERRIDE override
#define FW_FINAL final
#elif defined(__GNUC__)
// An array of negative size stops the build; unused on purpose.
#define FW_STATIC_ASSERT(condition, what) \
  typedef char FW_JOIN(fwStaticAssert, __LINE__)[(condition) ? 1 : -1] __attribute__((unused))
#define FW_OVERRIDE
#define FW_FINAL
#else
#define FW_STATIC_ASSERT(condition, what) \
  typedef char FW_JOIN(fwStaticAssert, __LINE__)[(condition) ? 1 : -1]
#define FW_OVERRIDE
#define FW_FINAL
#endif

#if __cplusplus >= 201703L
#define FW_NODISCARD [[nodiscard]]
#else
#define FW_NODISCARD
#endif
