// Which Unicorn runs the ARM program, and what an old one costs it.
#include "emulator/unicorn_version.h"

#if defined(FW_HAVE_UNICORN)
#include "emulator/unicorn_library.h"
#endif

namespace fw::emulator {

std::optional<UnicornVersion> LoadedUnicornVersion() {
#if defined(FW_HAVE_UNICORN)
  if (Unicorn()) {
    UnicornVersion version;
    Unicorn()->version(&version.major, &version.minor);
    return version;
  }
#endif
  return std::nullopt;
}

std::string SlowStoresNote(UnicornVersion version) {
  // Measured with a loop of one store: some 115 ns a store on 2.0.1 against 3 ns on 2.1.1, which
  // made a whole ARM update three times as long.
  if (version.major > 2 || (version.major == 2 && version.minor >= 1)) return {};
  return "Unicorn " + std::to_string(version.major) + "." + std::to_string(version.minor) +
         " makes each store of the ARM program to memory about 40x slower than 2.1 and later: "
         "bash tools/setup.sh installs 2.1";
}

}  // namespace fw::emulator
