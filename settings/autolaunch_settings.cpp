// Automatic launch settings: every value of the STARTUP key as a name=data line on the NAND flash.
#include "settings/autolaunch_settings.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/wide_text.h"

namespace fw {

namespace {

// The file is UTF-16LE and is written straight from wide text, as on the device.
static_assert(std::endian::native == std::endian::little);

constexpr std::u16string_view STARTUP_KEY = u"SOFTWARE\\QUENVIK\\STARTUP";
constexpr std::u16string_view AUTOLAUNCH_FILE = u"\\NANDFlash\\autolaunch";

constexpr std::size_t NAME_BUFFER_CHARS = 260;
constexpr std::uint32_t NAME_CAPACITY_CHARS = 260;
constexpr std::size_t DATA_BUFFER_CHARS = 260;
// Bytes, not characters: the data buffer stays larger than what is offered, so it always ends
// in a zero character.
constexpr std::uint32_t DATA_CAPACITY_BYTES = 260;

}  // namespace

void SaveAutolaunchSettings(Platform& platform) {
  RegKey key = 0;
  const bool keyOpen =
      platform.OpenRegistryKey(ROOT_LOCAL_MACHINE, STARTUP_KEY, &key) == REG_SUCCESS;
  // Created whether or not the key opened: no key means no settings, an empty file.
  const Handle file = platform.OpenFileOrDevice(AUTOLAUNCH_FILE, ACCESS_WRITE, SHARE_NONE,
                                                CREATION_ALWAYS, ATTRIBUTE_NONE);

  // Without a file there is nowhere to write the values: the key is only closed again.
  if (keyOpen && file != INVALID_HANDLE) {
    for (std::uint32_t index = 0;; ++index) {
      std::array<char16_t, NAME_BUFFER_CHARS> name{};
      std::array<char16_t, DATA_BUFFER_CHARS> data{};
      std::uint32_t nameChars = NAME_CAPACITY_CHARS;
      std::uint32_t dataBytes = DATA_CAPACITY_BYTES;
      // The list ends at the first value that cannot be read, whatever the cause.
      if (platform.EnumerateRegistryValue(key, index, name.data(), &nameChars, nullptr, data.data(),
                                          &dataBytes) != REG_SUCCESS) {
        break;
      }
      // A line longer than the usual 260-character line buffer (a long name with long data) is
      // still written whole: the string is sized to the line, so nothing is cut and nothing is
      // written beyond a buffer.
      const std::u16string line = Format(u"%s=%s\n", {TerminatedText(name.data(), name.size()),
                                                      TerminatedText(data.data(), data.size())});
      std::uint32_t written = 0;
      (void)platform.WriteToFile(file, line.data(), static_cast<std::uint32_t>(line.size() * 2),
                                 &written);  // not looked at
    }
  }
  if (keyOpen) platform.CloseRegistryKey(key);
  if (file != INVALID_HANDLE) platform.CloseObject(file);
}

}  // namespace fw
