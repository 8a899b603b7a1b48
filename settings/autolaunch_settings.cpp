// Automatic launch settings: every value of the STARTUP key as a name=data line on the NAND flash.
#include "settings/autolaunch_settings.h"

#include <string>

#include "platform/format.h"
#include "platform/wide_text.h"

#if __cplusplus >= 202002L
#include <bit>
#endif

namespace fw {

namespace {

#if __cplusplus >= 202002L
// The file is UTF-16LE and is written straight from wide text, as on the device.
static_assert(std::endian::native == std::endian::little);
#endif

const WideChar STARTUP_KEY[] = FW_TEXT("SOFTWARE\\QUENVIK\\STARTUP");
const WideChar AUTOLAUNCH_FILE[] = FW_TEXT("\\NANDFlash\\autolaunch");

const size_t NAME_BUFFER_CHARS = 260;
const uint32_t NAME_CAPACITY_CHARS = 260;
const size_t DATA_BUFFER_CHARS = 260;
// Bytes, not characters: the data buffer stays larger than what is offered, so it always ends
// in a zero character.
const uint32_t DATA_CAPACITY_BYTES = 260;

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
    for (uint32_t index = 0;; ++index) {
      WideChar name[NAME_BUFFER_CHARS] = {0};
      WideChar data[DATA_BUFFER_CHARS] = {0};
      uint32_t nameChars = NAME_CAPACITY_CHARS;
      uint32_t dataBytes = DATA_CAPACITY_BYTES;
      // The list ends at the first value that cannot be read, whatever the cause.
      if (platform.EnumerateRegistryValue(key, index, name, &nameChars, NULL, data, &dataBytes) !=
          REG_SUCCESS) {
        break;
      }
      // A line longer than the usual 260-character line buffer (a long name with long data) is
      // still written whole: the string is sized to the line, so nothing is cut and nothing is
      // written beyond a buffer.
      const WideString line = Format(FW_TEXT("%s=%s\n"), TerminatedText(name, NAME_BUFFER_CHARS),
                                     TerminatedText(data, DATA_BUFFER_CHARS));
      uint32_t written = 0;
      (void)platform.WriteToFile(file, line.data(), static_cast<uint32_t>(line.size() * 2),
                                 &written);  // not looked at
    }
  }
  if (keyOpen) platform.CloseRegistryKey(key);
  if (file != INVALID_HANDLE) platform.CloseObject(file);
}

}  // namespace fw
