// Replacing a settings file through a new file beside it, so that a power cut leaves the old file
// or the whole new one.
#include "settings/settings_file.h"

#include <string>

#if __cplusplus >= 202002L
#include <bit>
#endif

namespace fw {

#if __cplusplus >= 202002L
// The files are UTF-16LE and are written straight from wide text, as on the device.
static_assert(std::endian::native == std::endian::little);
#endif

void ReplaceSettingsFile(Platform& platform, TextView path, TextView text) {
  const WideString newPath = path.str() + FW_TEXT(".new");
  const Handle file =
      platform.OpenFileOrDevice(newPath, ACCESS_WRITE, SHARE_NONE, CREATION_ALWAYS, ATTRIBUTE_NONE);
  if (file == INVALID_HANDLE) return;
  const uint32_t size = static_cast<uint32_t>(text.size() * sizeof(WideChar));
  uint32_t written = 0;
  // The count written decides, whatever the call answers.
  static_cast<void>(platform.WriteToFile(file, text.data(), size, &written));
  platform.CloseObject(file);
  if (written != size) {
    static_cast<void>(platform.RemoveFile(newPath));  // a short file is of no use to anyone
    return;
  }
  // A cut between these two leaves no file at path, its whole text in the new one beside it.
  // No old file is no failure; one that cannot go stops the move, and stays.
  static_cast<void>(platform.RemoveFile(path));
  static_cast<void>(platform.RenameFile(newPath, path));
}

}  // namespace fw
