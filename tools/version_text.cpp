// The program's version and the payload's, for --version.
#include "tools/version_text.h"

#include "device/firmware_description.h"
#include "emulator/arm_cpu.h"
#include "emulator/unicorn_version.h"
#include "tools/options.h"
#include "tools/payload_entries.h"

namespace fw::tools {

std::string VersionText(std::string_view projectVersion, const PayloadStore& store) {
  const std::string_view description = PayloadDescriptionText(store);
  const auto value = [&](std::string_view key) {
    const std::optional<std::string_view> found = PayloadDescriptionValue(description, key);
    return found ? std::string(*found) : std::string("(none)");
  };
  const std::optional<emulator::UnicornVersion> unicorn = emulator::LoadedUnicornVersion();
  const std::string slow = unicorn ? emulator::SlowStoresNote(*unicorn) : std::string();
  return std::string(PROGRAM_NAME) + " (fwupdate " + std::string(projectVersion) + ")\n" +
         "payload: model " + value(DESCRIPTION_MODEL_KEY) + ", version " +
         value(DESCRIPTION_VERSION_KEY) + "\n" + "run --program: " +
         (emulator::CpuAvailable() ? "ARM programs run on " + emulator::CpuName()
                                   : std::string("not in this build (no Unicorn)")) +
         "\n" + (slow.empty() ? slow : "run --program: " + slow + "\n");
}

}  // namespace fw::tools
