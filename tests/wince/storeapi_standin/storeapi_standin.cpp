// A test-only storeapi for the Windows builds: OpenStore and DismountStore, which the device
// program takes from the SDK's static storeapi.lib on the device, over the test double's storage
// manager. A library of its own beside the program, so that the program imports neither from
// COREDLL.dll.
#include <windows.h>

#include <string>

#include "platform/wince/ce_api.h"

extern "C" {

// The double's own exports, outside the core library's names (plain C calls, so that their
// names are the same in every build).
HANDLE DoubleOpenStore(LPCWSTR name);
BOOL DoubleDismountStore(HANDLE store);

__declspec(dllexport) HANDLE OpenStore(LPCSTR szDeviceName) {
  if (szDeviceName == nullptr) return DoubleOpenStore(nullptr);
  // The name's bytes as the characters they are (device names are ASCII).
  std::wstring name;
  for (const char* c = szDeviceName; *c != '\0'; ++c) {
    name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  }
  return DoubleOpenStore(name.c_str());
}

__declspec(dllexport) BOOL WINAPI DismountStore(HANDLE hStore) {
  return DoubleDismountStore(hStore);
}

}  // extern "C"
