// The Platform interface on the Windows CE 6.0 core library: every call is one core-library call,
// with wide text terminated and failure values mapped to the interface's.
#include "platform/wince/wince_platform.h"

#include <string>
#include <vector>

#include "platform/wince/ce_api.h"

namespace fw {
namespace wince {

// The interface's values go to the core library as they stand (the root key is mapped, below).
FW_STATIC_ASSERT(REG_TYPE_TEXT == REG_SZ && REG_TYPE_BINARY == REG_BINARY &&
                     REG_TYPE_NUMBER == REG_DWORD && REG_TYPE_MULTI_TEXT == REG_MULTI_SZ,
                 "registry value types");
FW_STATIC_ASSERT(REG_ERROR_FILE_NOT_FOUND == ERROR_FILE_NOT_FOUND &&
                     REG_ERROR_ACCESS_DENIED == ERROR_ACCESS_DENIED &&
                     REG_ERROR_INVALID_HANDLE == ERROR_INVALID_HANDLE &&
                     REG_ERROR_INVALID_PARAMETER == ERROR_INVALID_PARAMETER &&
                     REG_ERROR_MORE_DATA == ERROR_MORE_DATA &&
                     REG_ERROR_NO_MORE_ITEMS == ERROR_NO_MORE_ITEMS,
                 "registry status codes");
FW_STATIC_ASSERT(ACCESS_READ == GENERIC_READ && ACCESS_WRITE == GENERIC_WRITE &&
                     CREATION_ALWAYS == CREATE_ALWAYS && CREATION_OPEN_EXISTING == OPEN_EXISTING &&
                     ATTRIBUTE_HIDDEN == FILE_ATTRIBUTE_HIDDEN,
                 "file open arguments");
FW_STATIC_ASSERT(PROCESS_NEW_CONSOLE == CREATE_NEW_CONSOLE &&
                     EXIT_CODE_STILL_ACTIVE == STILL_ACTIVE,
                 "process values");
FW_STATIC_ASSERT(DEVICE_SEARCH_BY_NAME == static_cast<uint32_t>(DeviceSearchByDeviceName),
                 "device search kinds");

namespace {

HKEY ToKey(RegKey key) {
  // HKEY_LOCAL_MACHINE is a sign-extended constant on 64-bit Windows, not 0x80000002.
  return key == ROOT_LOCAL_MACHINE ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(key);
}

RegKey FromKey(HKEY key) { return reinterpret_cast<RegKey>(key); }

HANDLE ToHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// Some calls answer INVALID_HANDLE_VALUE on failure, some NULL: both become INVALID_HANDLE.
Handle FromOpened(HANDLE handle) {
  return handle == NULL || handle == INVALID_HANDLE_VALUE ? INVALID_HANDLE
                                                          : reinterpret_cast<Handle>(handle);
}

// A device handle of the device manager as the interface's 32-bit number (the device's own
// width); 0 for a failed call.
uint32_t FromDevice(HANDLE handle) {
  if (handle == NULL || handle == INVALID_HANDLE_VALUE) return 0;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}

HANDLE ToDevice(uint32_t device) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(device));
}

template <size_t N>
void CopyText(WideChar (&to)[N], const WCHAR (&from)[N]) {
  for (size_t i = 0; i < N; ++i) to[i] = from[i];
  to[N - 1] = 0;
}

// The documented record into ours: the same fields, our handles 32 bits wide.
void ToRecord(const DEVMGR_DEVICE_INFORMATION& info, DeviceInfoRecord* record) {
  record->device = FromDevice(info.hDevice);
  record->parent = FromDevice(info.hParentDevice);
  CopyText(record->legacyName, info.szLegacyName);
  CopyText(record->keyPath, info.szDeviceKey);
  CopyText(record->deviceName, info.szDeviceName);
  CopyText(record->busName, info.szBusName);
}

bool GoodRecord(const DeviceInfoRecord* record) {
  return record != NULL && record->size == DEVICE_INFO_RECORD_SIZE;
}

DEVMGR_DEVICE_INFORMATION EmptyInformation() {
  DEVMGR_DEVICE_INFORMATION info = DEVMGR_DEVICE_INFORMATION();
  info.dwSize = sizeof info;
  return info;
}

// A store's name in both widths: OpenStore takes the one that storemgr.h declares (the
// reference page prints an 8-bit name). Store names are ASCII ("DSK1:"); any other character
// goes as '?', which names no store.
class StoreName {
 public:
  explicit StoreName(TextView name) : wide_(name.str()) {
    narrow_.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
      narrow_.push_back(name[i] < 0x80 ? static_cast<char>(name[i]) : '?');
    }
  }
  operator LPCWSTR() const { return wide_.c_str(); }
  operator LPCSTR() const { return narrow_.c_str(); }

 private:
  WideString wide_;
  std::string narrow_;
};

}  // namespace

// --- Registry ---
// The core library takes no access mask (0): every key is opened for all the caller may do.

RegStatus WinCePlatform::OpenRegistryKey(RegKey root, TextView path, RegKey* key) {
  HKEY opened = NULL;
  const LONG status = RegOpenKeyExW(ToKey(root), path.str().c_str(), 0, 0, &opened);
  if (status == ERROR_SUCCESS) *key = FromKey(opened);
  return status;
}

RegStatus WinCePlatform::CreateRegistryKey(RegKey parent, TextView subkey, RegKey* key) {
  HKEY created = NULL;
  DWORD disposition = 0;
  const LONG status = RegCreateKeyExW(ToKey(parent), subkey.str().c_str(), 0, NULL, 0, 0, NULL,
                                      &created, &disposition);
  if (status == ERROR_SUCCESS) *key = FromKey(created);
  return status;
}

RegStatus WinCePlatform::QueryRegistryValue(RegKey key, TextView name, uint32_t* type, void* data,
                                            uint32_t* byteCount) {
  DWORD valueType = 0;
  DWORD count = *byteCount;
  // The type is asked for only where the caller wants it, as the interface's caller asked.
  const LONG status =
      RegQueryValueExW(ToKey(key), name.str().c_str(), NULL, type != NULL ? &valueType : NULL,
                       static_cast<BYTE*>(data), &count);
  if (type != NULL) *type = valueType;
  *byteCount = count;
  return status;
}

RegStatus WinCePlatform::SetRegistryValue(RegKey key, TextView name, uint32_t type,
                                          const void* data, uint32_t byteCount) {
  return RegSetValueExW(ToKey(key), name.str().c_str(), 0, type, static_cast<const BYTE*>(data),
                        byteCount);
}

RegStatus WinCePlatform::EnumerateRegistryValue(RegKey key, uint32_t index, WideChar* name,
                                                uint32_t* nameChars, uint32_t* type, void* data,
                                                uint32_t* byteCount) {
  DWORD chars = *nameChars;
  DWORD valueType = 0;
  DWORD count = *byteCount;
  const LONG status =
      RegEnumValueW(ToKey(key), index, name, &chars, NULL, type != NULL ? &valueType : NULL,
                    static_cast<BYTE*>(data), &count);
  *nameChars = chars;
  if (type != NULL) *type = valueType;
  *byteCount = count;
  return status;
}

RegStatus WinCePlatform::DeleteRegistryKey(RegKey parent, TextView subkey) {
  // On the device RegDeleteKey removes the whole tree below the key, as the interface asks.
  return RegDeleteKeyW(ToKey(parent), subkey.str().c_str());
}

RegStatus WinCePlatform::FlushRegistryKey(RegKey key) { return RegFlushKey(ToKey(key)); }

RegStatus WinCePlatform::CloseRegistryKey(RegKey key) { return RegCloseKey(ToKey(key)); }

// --- Device manager ---

Handle WinCePlatform::BeginDeviceSearch(uint32_t kind, TextView pattern, DeviceInfoRecord* record) {
  if (!GoodRecord(record)) return 0;
  DEVMGR_DEVICE_INFORMATION info = EmptyInformation();
  const WideString text = pattern.str();
  const HANDLE search = FindFirstDevice(static_cast<DeviceSearchType>(kind), text.c_str(), &info);
  // The interface's "no search" is 0; the core library answers INVALID_HANDLE_VALUE.
  if (search == NULL || search == INVALID_HANDLE_VALUE) return 0;
  ToRecord(info, record);
  return reinterpret_cast<Handle>(search);
}

int32_t WinCePlatform::NextDeviceInSearch(Handle search, DeviceInfoRecord* record) {
  if (!GoodRecord(record)) return 0;
  DEVMGR_DEVICE_INFORMATION info = EmptyInformation();
  if (!FindNextDevice(ToHandle(search), &info)) return 0;
  ToRecord(info, record);
  return 1;
}

int32_t WinCePlatform::EndDeviceSearch(Handle search) {
  return FindClose(ToHandle(search)) ? 1 : 0;
}

int32_t WinCePlatform::UnloadDeviceDriver(uint32_t device) {
  return DeactivateDevice(ToDevice(device)) ? 1 : 0;
}

uint32_t WinCePlatform::LoadDeviceDriver(TextView keyPath, uint32_t parameter) {
  const HANDLE device = ActivateDeviceEx(
      keyPath.str().c_str(), NULL, 0, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(parameter)));
  return FromDevice(device);
}

// --- Storage manager ---

Handle WinCePlatform::OpenStorageStore(TextView name) {
  return FromOpened(OpenStore(StoreName(name)));
}

int32_t WinCePlatform::DismountStorageStore(Handle store) {
  return DismountStore(ToHandle(store)) ? 1 : 0;
}

// --- Files and stream devices ---

Handle WinCePlatform::OpenFileOrDevice(TextView name, uint32_t access, uint32_t share,
                                       uint32_t creation, uint32_t attributes) {
  return FromOpened(
      CreateFileW(name.str().c_str(), access, share, NULL, creation, attributes, NULL));
}

int32_t WinCePlatform::WriteToFile(Handle file, const void* bytes, uint32_t count,
                                   uint32_t* written) {
  DWORD done = 0;
  const BOOL ok = WriteFile(ToHandle(file), bytes, count, &done, NULL);
  if (written != NULL) *written = done;
  return ok ? 1 : 0;
}

int32_t WinCePlatform::FlushFile(Handle file) { return FlushFileBuffers(ToHandle(file)) ? 1 : 0; }

int32_t WinCePlatform::RemoveFile(TextView path) { return DeleteFileW(path.str().c_str()) ? 1 : 0; }

int32_t WinCePlatform::RenameFile(TextView existingPath, TextView newPath) {
  // MoveFile fails where a file of the new name is, as the interface asks.
  return MoveFileW(existingPath.str().c_str(), newPath.str().c_str()) ? 1 : 0;
}

int32_t WinCePlatform::CloseObject(Handle object) { return CloseHandle(ToHandle(object)) ? 1 : 0; }

int32_t WinCePlatform::ControlDevice(Handle device, uint32_t code, const void* in, uint32_t inSize,
                                     void* out, uint32_t outSize, uint32_t* returned) {
  DWORD bytesReturned = 0;
  // The driver only reads the input buffer; the core library's parameter is not const.
  const BOOL ok = DeviceIoControl(ToHandle(device), code, const_cast<void*>(in), inSize, out,
                                  outSize, &bytesReturned, NULL);
  if (returned != NULL) *returned = bytesReturned;
  return ok ? 1 : 0;
}

// --- Console ---

void WinCePlatform::ConsolePrint(TextView text) { console_.Write(text); }

void WinCePlatform::ConsolePrint(ByteTextView text) { console_.Write(text); }

int32_t WinCePlatform::ConsoleReadChar() { return console_.ReadChar(); }

// --- Processes and time ---

int32_t WinCePlatform::StartProgram(TextView path, TextView commandLine, uint32_t creationFlags,
                                    Handle* process) {
  const WideString program = path.str();
  // The call may write into the command line: a buffer of its own, terminated.
  std::vector<WCHAR> arguments(commandLine.begin(), commandLine.end());
  arguments.push_back(0);
  PROCESS_INFORMATION started = PROCESS_INFORMATION();
#if defined(_WIN32_WCE)
  // The device takes no attributes, inheritance, environment, folder or start-up record: its
  // reference passes NULL and FALSE for them.
  const BOOL ok = CreateProcessW(program.c_str(), &arguments[0], NULL, NULL, FALSE, creationFlags,
                                 NULL, NULL, NULL, &started);
#else
  // Desktop Windows requires a start-up record; an empty one asks for nothing.
  STARTUPINFOW startup = STARTUPINFOW();
  startup.cb = sizeof startup;
  const BOOL ok = CreateProcessW(program.c_str(), &arguments[0], NULL, NULL, FALSE, creationFlags,
                                 NULL, NULL, &startup, &started);
#endif
  if (!ok) return 0;
  CloseHandle(started.hThread);  // only the process is waited for
  *process = reinterpret_cast<Handle>(started.hProcess);
  return 1;
}

int32_t WinCePlatform::QueryExitCode(Handle process, uint32_t* exitCode) {
  DWORD code = 0;
  if (!GetExitCodeProcess(ToHandle(process), &code)) return 0;
  *exitCode = code;
  return 1;
}

void WinCePlatform::Pause(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace wince
}  // namespace fw
