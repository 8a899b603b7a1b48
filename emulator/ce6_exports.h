// The functions Windows CE 6's core library (COREDLL.dll) exports: the device's loader refuses a
// program that imports any other from it.
#pragma once

#include <string_view>

namespace fw::emulator {

// The core library's name as programs import it.
constexpr std::string_view CORE_LIBRARY = "COREDLL.dll";

// True when COREDLL.dll on Windows CE 6 exports a function of that name (compared exactly, as
// the loader does).
bool IsCe6CoreExport(std::string_view name);

}  // namespace fw::emulator
