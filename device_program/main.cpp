// The device program: the updater on the device's own core library, its payload in its resources.
#include "core/update_sequence.h"
#include "platform/wince/resource_payload_store.h"
#include "platform/wince/wince_platform.h"
#include "platform/wince/windows_names.h"

// The device starts a Windows program at WinMain with the wide text after the program's name;
// desktop Windows calls the same entry wWinMain. The instance is the program's module, whose
// resources hold the payload.
#if defined(_WIN32_WCE)
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
#else
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
#endif
{
  fw::wince::WinCePlatform platform;
  const fw::TextView argumentText =
      commandLine != NULL ? fw::TextView(commandLine) : fw::TextView();
  return fw::RunUpdate(platform, argumentText, fw::wince::ProgramPayloadStore(instance));
}
