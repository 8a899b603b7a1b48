// Which Unicorn runs the ARM program, and what an old one costs it.
#pragma once

#include <optional>
#include <string>

namespace fw::emulator {

// As the library's own uc_version gives it.
struct UnicornVersion {
  unsigned major = 0;
  unsigned minor = 0;
};

// The loaded library's version; none in a build without Unicorn or where it does not load.
std::optional<UnicornVersion> LoadedUnicornVersion();

// For a version before 2.1, one line (without its end) that says the program's stores to memory
// take about 40 times as long there and how to get 2.1; "" from 2.1 on.
std::string SlowStoresNote(UnicornVersion version);

}  // namespace fw::emulator
