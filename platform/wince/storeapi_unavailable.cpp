// The storage manager of a build without the SDK's storeapi.lib: no store opens, so the program
// it makes is a build check, never one for devices.
#include "platform/wince/ce_api.h"

extern "C" {

HANDLE OpenStore(LPCSTR) { return INVALID_HANDLE_VALUE; }

BOOL WINAPI DismountStore(HANDLE) { return FALSE; }

}  // extern "C"
