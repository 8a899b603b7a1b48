// The Windows CE 6.0 core-library calls that desktop Windows lacks, declared from the public
// reference: the device manager and the storage manager. Everything else comes from <windows.h>.
#pragma once

#include <windows.h>

#include <cstddef>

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
typedef struct _DEVMGR_DEVICE_INFORMATION {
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

// INVALID_HANDLE_VALUE when there is no such store; the handle is closed with CloseHandle.
HANDLE WINAPI OpenStore(LPCWSTR szDeviceName);
BOOL WINAPI DismountStore(HANDLE hStore);

}  // extern "C"

// The record's documented layout is that of a 32-bit device; 64-bit handles widen it here.
#if !defined(_WIN64)
static_assert(sizeof(DEVMGR_DEVICE_INFORMATION) == 1584);
static_assert(offsetof(DEVMGR_DEVICE_INFORMATION, hDevice) == 4);
static_assert(offsetof(DEVMGR_DEVICE_INFORMATION, szLegacyName) == 12);
static_assert(offsetof(DEVMGR_DEVICE_INFORMATION, szDeviceKey) == 24);
static_assert(offsetof(DEVMGR_DEVICE_INFORMATION, szBusName) == 1064);
#endif
