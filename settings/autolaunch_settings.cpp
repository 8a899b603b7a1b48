// Automatic launch settings: every value of the STARTUP key as a name=data line on the NAND flash.
#include "settings/autolaunch_settings.h"

#include <string>

#include "platform/format.h"
#include "platform/wide_text.h"
#include "settings/settings_file.h"

namespace fw {

namespace {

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
  // No key means no settings: the file is written all the same, empty.
  WideString lines;
  for (uint32_t index = 0; keyOpen; ++index) {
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
    // still written whole: the text is sized to its lines, so nothing is cut and nothing is
    // written beyond a buffer.
    lines += Format(FW_TEXT("%s=%s\n"), TerminatedText(name, NAME_BUFFER_CHARS),
                    TerminatedText(data, DATA_BUFFER_CHARS));
  }
  if (keyOpen) platform.CloseRegistryKey(key);
  ReplaceSettingsFile(platform, AUTOLAUNCH_FILE, lines);
}

}  // namespace fw
