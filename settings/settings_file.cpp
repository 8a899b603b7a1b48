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
  // On its storage before the old file goes: the operator power cycles the device after the
  // carry-over, and a file system may hold a write back until then.
  const bool stored = written == size && platform.FlushFile(file) != 0;
  platform.CloseObject(file);
  if (!stored) {
    static_cast<void>(platform.RemoveFile(newPath));  // a file not known whole is of no use
    return;
  }
  // A cut between these two leaves no file at path, its whole text in the new one beside it.
  // No old file is no failure; one that cannot go stops the move, and stays.
  static_cast<void>(platform.RemoveFile(path));
  static_cast<void>(platform.RenameFile(newPath, path));
}

}  // namespace fw
