// Small steps the tests of the simulated device share: registering and loading a flash driver,
// creating and writing a file through the platform, reading a host file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/text.h"
#include "platform/sim/nor_flash.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/test_device.h"

namespace fw::sim {

inline constexpr std::uint32_t READ_WRITE = ACCESS_READ | ACCESS_WRITE;

inline std::string HostRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Registers a flash driver instance as the updater does: "Dll", "Prefix", "Index".
inline void RegisterFlashDriver(test::TestDevice& d, std::uint32_t index) {
  const std::u16string key = u"Drivers\\BuiltIn\\NORFMD" + Widen(std::to_string(index));
  const std::u16string dll = u"\\norfmd" + Widen(std::to_string(index)) + u".dll";
  d.platform().registry().SetText(key, u"Dll", dll);
  d.platform().registry().SetText(key, u"Prefix", u"NOR");
  d.platform().registry().SetNumber(key, u"Index", index);
  d.WriteFile(dll, std::vector<std::uint8_t>(64, 0x4D));
}

inline std::uint32_t LoadFlashDriver(test::TestDevice& d, std::uint32_t index) {
  RegisterFlashDriver(d, index);
  return d.platform().LoadDeviceDriver(u"Drivers\\BuiltIn\\NORFMD" + Widen(std::to_string(index)),
                                       0);
}

// Opens a device ("NOR1:") for reading and writing, as the updater does.
inline Handle OpenDevice(Platform& p, std::u16string_view name) {
  return p.OpenFileOrDevice(name, READ_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, 0);
}

inline Handle Create(Platform& p, std::u16string_view path, std::uint32_t attributes = 0) {
  return p.OpenFileOrDevice(path, ACCESS_WRITE, SHARE_NONE, CREATION_ALWAYS, attributes);
}

inline bool WriteText(Platform& p, Handle file, std::u16string_view text) {
  std::uint32_t written = 0;
  const auto bytes = Utf16Le(text);
  return p.WriteToFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written) !=
             0 &&
         written == bytes.size();
}

}  // namespace fw::sim
