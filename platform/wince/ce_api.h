// The Windows CE 6.0 calls that the platform's own headers may lack, declared once from the
// public reference: the device manager, the storage manager, and LockResource's CE meaning.
#pragma once

#include <stddef.h>

#include "platform/portable.h"
#include "platform/wince/windows_names.h"

// A CE compiler without the toolchain file's definition (a build folder configured before it
// had one) would take another API from the same headers.
#if (defined(UNDER_CE) && !defined(_WIN32_WCE)) || (defined(_WIN32_WCE) && _WIN32_WCE < 0x600)
#error "The device program is built for Windows CE 6.0: define _WIN32_WCE=0x600"
#endif

// A CE build has its device manager in winbase.h, and a second declaration does not compile.
#if !defined(_WIN32_WCE)
extern "C" {

// How FindFirstDevice matches its search parameter.
typedef enum {
  DeviceSearchByLegacyName,
  DeviceSearchByDeviceName,
  DeviceSearchByBusName,
  DeviceSearchByGuid,
  DeviceSearchByParent
} DeviceSearchType;

// One loaded device as the device manager describes it.
typedef struct _DevmgrDeviceInformation_tag {
  DWORD dwSize;
  HANDLE hDevice;
  HANDLE hParentDevice;
  WCHAR szLegacyName[6];
  WCHAR szDeviceKey[MAX_PATH];
  WCHAR szDeviceName[MAX_PATH];
  WCHAR szBusName[MAX_PATH];
} DEVMGR_DEVICE_INFORMATION, *PDEVMGR_DEVICE_INFORMATION;

// Loads the driver its registry key describes. Its family answers failure as NULL or as
// INVALID_HANDLE_VALUE (ActivateDevice's reference names the latter): callers take both.
HANDLE WINAPI ActivateDeviceEx(LPCWSTR lpszDevKey, LPCVOID lpRegEnts, DWORD cRegEnts,
                               LPVOID lpvParam);
BOOL WINAPI DeactivateDevice(HANDLE hDevice);
// INVALID_HANDLE_VALUE when nothing matches; the search ends with FindClose.
HANDLE WINAPI FindFirstDevice(DeviceSearchType searchType, LPCVOID pvSearchParam,
                              PDEVMGR_DEVICE_INFORMATION pdi);
BOOL WINAPI FindNextDevice(HANDLE h, PDEVMGR_DEVICE_INFORMATION pdi);

}  // extern "C"
#endif

// The storage manager is the SDK's static library (storeapi.lib), declared by its storemgr.h:
// where the build has that header, its declaration is the one that counts. Elsewhere (the
// Windows test builds, the ARM build check) ours follows the reference page as printed; the
// backend's call compiles against either width of the name.
#if defined(FW_CE_STOREMGR_H)
#include <storemgr.h>
#else
extern "C" {
// INVALID_HANDLE_VALUE when there is no such store; the handle is closed with CloseHandle.
HANDLE OpenStore(LPCSTR szDeviceName);
BOOL WINAPI DismountStore(HANDLE hStore);
}  // extern "C"
#endif

// CE's winbase.h makes LockResource a macro that hands back its argument: a resource's bytes are
// mapped with its module. Desktop Windows declares a kernel32 function in its place, which the
// device does not export; the backend takes CE's meaning there under the same name.
#if !defined(LockResource)
namespace fw {
namespace wince {
inline LPVOID LockResource(HGLOBAL resource) { return resource; }
}  // namespace wince
}  // namespace fw
#endif

// The record's documented layout is that of a 32-bit device; 64-bit handles widen it here.
#if !defined(_WIN64)
FW_STATIC_ASSERT(sizeof(DEVMGR_DEVICE_INFORMATION) == 1584, "the device manager's record");
FW_STATIC_ASSERT(offsetof(DEVMGR_DEVICE_INFORMATION, hDevice) == 4, "the device manager's record");
FW_STATIC_ASSERT(offsetof(DEVMGR_DEVICE_INFORMATION, szLegacyName) == 12,
                 "the device manager's record");
FW_STATIC_ASSERT(offsetof(DEVMGR_DEVICE_INFORMATION, szDeviceKey) == 24,
                 "the device manager's record");
FW_STATIC_ASSERT(offsetof(DEVMGR_DEVICE_INFORMATION, szBusName) == 1064,
                 "the device manager's record");
#endif
