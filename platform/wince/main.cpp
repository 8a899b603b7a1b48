// The device program: the updater on the device's own core library, its payload in its resources.
#include <windows.h>

#include <string_view>

#include "core/update_sequence.h"
#include "platform/wince/resource_payload_store.h"
#include "platform/wince/wince_platform.h"

// The device starts a program at WinMain with the wide text after the program's name; desktop
// Windows calls the same entry wWinMain.
#if defined(_WIN32_WCE)
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
#else
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
#endif
{
  fw::wince::WinCePlatform platform;
  const std::u16string_view argumentText =
      commandLine != nullptr ? std::u16string_view(reinterpret_cast<const char16_t*>(commandLine))
                             : std::u16string_view();
  return fw::RunUpdate(platform, argumentText, fw::wince::ProgramPayloadStore());
}
