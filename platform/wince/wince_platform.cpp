// The Platform interface on the Windows CE 6.0 core library: every call is one core-library call,
// with wide text terminated and failure values mapped to the interface's.
#include "platform/wince/wince_platform.h"

#include <windows.h>

#include <string>

#include "platform/wince/ce_api.h"

namespace fw::wince {

// The interface's values go to the core library as they stand (the root key is mapped, below).
static_assert(REG_TYPE_TEXT == REG_SZ && REG_TYPE_BINARY == REG_BINARY &&
              REG_TYPE_NUMBER == REG_DWORD && REG_TYPE_MULTI_TEXT == REG_MULTI_SZ);
static_assert(REG_ERROR_FILE_NOT_FOUND == ERROR_FILE_NOT_FOUND &&
              REG_ERROR_ACCESS_DENIED == ERROR_ACCESS_DENIED &&
              REG_ERROR_INVALID_HANDLE == ERROR_INVALID_HANDLE &&
              REG_ERROR_INVALID_PARAMETER == ERROR_INVALID_PARAMETER &&
              REG_ERROR_MORE_DATA == ERROR_MORE_DATA &&
              REG_ERROR_NO_MORE_ITEMS == ERROR_NO_MORE_ITEMS);
static_assert(ACCESS_READ == GENERIC_READ && ACCESS_WRITE == GENERIC_WRITE &&
              CREATION_ALWAYS == CREATE_ALWAYS && CREATION_OPEN_EXISTING == OPEN_EXISTING &&
              ATTRIBUTE_HIDDEN == FILE_ATTRIBUTE_HIDDEN);
static_assert(PROCESS_NEW_CONSOLE == CREATE_NEW_CONSOLE && EXIT_CODE_STILL_ACTIVE == STILL_ACTIVE);
static_assert(DEVICE_SEARCH_BY_NAME == DeviceSearchByDeviceName);

namespace {

// The interface's views are not terminated; the core library wants terminated text.
std::wstring Terminated(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

HKEY ToKey(RegKey key) {
  // HKEY_LOCAL_MACHINE is a sign-extended constant on 64-bit Windows, not 0x80000002.
  return key == ROOT_LOCAL_MACHINE ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(key);
}

RegKey FromKey(HKEY key) { return reinterpret_cast<RegKey>(key); }

HANDLE ToHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// Some calls answer INVALID_HANDLE_VALUE on failure, some NULL: both become INVALID_HANDLE.
Handle FromOpened(HANDLE handle) {
  return handle == nullptr || handle == INVALID_HANDLE_VALUE ? INVALID_HANDLE
                                                             : reinterpret_cast<Handle>(handle);
}

// A device handle of the device manager as the interface's 32-bit number (the device's own
// width); 0 for a failed call.
std::uint32_t FromDevice(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return 0;
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

template <std::size_t N>
void CopyText(char16_t (&to)[N], const WCHAR (&from)[N]) {
  for (std::size_t i = 0; i < N; ++i) to[i] = static_cast<char16_t>(from[i]);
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
  return record != nullptr && record->size == DEVICE_INFO_RECORD_SIZE;
}

}  // namespace

// --- Registry ---
// The core library takes no access mask (0): every key is opened for all the caller may do.

RegStatus WinCePlatform::OpenRegistryKey(RegKey root, std::u16string_view path, RegKey* key) {
  HKEY opened = nullptr;
  const LONG status = RegOpenKeyExW(ToKey(root), Terminated(path).c_str(), 0, 0, &opened);
  if (status == ERROR_SUCCESS) *key = FromKey(opened);
  return status;
}

RegStatus WinCePlatform::CreateRegistryKey(RegKey parent, std::u16string_view subkey, RegKey* key) {
  HKEY created = nullptr;
  DWORD disposition = 0;
  const LONG status = RegCreateKeyExW(ToKey(parent), Terminated(subkey).c_str(), 0, nullptr, 0, 0,
                                      nullptr, &created, &disposition);
  if (status == ERROR_SUCCESS) *key = FromKey(created);
  return status;
}

RegStatus WinCePlatform::QueryRegistryValue(RegKey key, std::u16string_view name,
                                            std::uint32_t* type, void* data,
                                            std::uint32_t* byteCount) {
  DWORD valueType = 0;
  DWORD count = *byteCount;
  const LONG status = RegQueryValueExW(ToKey(key), Terminated(name).c_str(), nullptr, &valueType,
                                       static_cast<BYTE*>(data), &count);
  if (type != nullptr) *type = valueType;
  *byteCount = count;
  return status;
}

RegStatus WinCePlatform::SetRegistryValue(RegKey key, std::u16string_view name, std::uint32_t type,
                                          const void* data, std::uint32_t byteCount) {
  return RegSetValueExW(ToKey(key), Terminated(name).c_str(), 0, type,
                        static_cast<const BYTE*>(data), byteCount);
}

RegStatus WinCePlatform::EnumerateRegistryValue(RegKey key, std::uint32_t index, char16_t* name,
                                                std::uint32_t* nameChars, std::uint32_t* type,
                                                void* data, std::uint32_t* byteCount) {
  DWORD chars = *nameChars;
  DWORD valueType = 0;
  DWORD count = *byteCount;
  const LONG status = RegEnumValueW(ToKey(key), index, reinterpret_cast<wchar_t*>(name), &chars,
                                    nullptr, &valueType, static_cast<BYTE*>(data), &count);
  *nameChars = chars;
  if (type != nullptr) *type = valueType;
  *byteCount = count;
  return status;
}

RegStatus WinCePlatform::DeleteRegistryKey(RegKey parent, std::u16string_view subkey) {
  // On the device RegDeleteKey removes the whole tree below the key, as the interface asks.
  return RegDeleteKeyW(ToKey(parent), Terminated(subkey).c_str());
}

RegStatus WinCePlatform::FlushRegistryKey(RegKey key) { return RegFlushKey(ToKey(key)); }

RegStatus WinCePlatform::CloseRegistryKey(RegKey key) { return RegCloseKey(ToKey(key)); }

// --- Device manager ---

Handle WinCePlatform::BeginDeviceSearch(std::uint32_t kind, std::u16string_view pattern,
                                        DeviceInfoRecord* record) {
  if (!GoodRecord(record)) return 0;
  DEVMGR_DEVICE_INFORMATION info{};
  info.dwSize = sizeof info;
  const std::wstring text = Terminated(pattern);
  const HANDLE search = FindFirstDevice(static_cast<DeviceSearchType>(kind), text.c_str(), &info);
  // The interface's "no search" is 0; the core library answers INVALID_HANDLE_VALUE.
  if (search == nullptr || search == INVALID_HANDLE_VALUE) return 0;
  ToRecord(info, record);
  return reinterpret_cast<Handle>(search);
}

std::int32_t WinCePlatform::NextDeviceInSearch(Handle search, DeviceInfoRecord* record) {
  if (!GoodRecord(record)) return 0;
  DEVMGR_DEVICE_INFORMATION info{};
  info.dwSize = sizeof info;
  if (!FindNextDevice(ToHandle(search), &info)) return 0;
  ToRecord(info, record);
  return 1;
}

std::int32_t WinCePlatform::EndDeviceSearch(Handle search) {
  return FindClose(ToHandle(search)) ? 1 : 0;
}

std::int32_t WinCePlatform::UnloadDeviceDriver(std::uint32_t device) {
  return DeactivateDevice(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(device))) ? 1 : 0;
}

std::uint32_t WinCePlatform::LoadDeviceDriver(std::u16string_view keyPath,
                                              std::uint32_t parameter) {
  const HANDLE device =
      ActivateDeviceEx(Terminated(keyPath).c_str(), nullptr, 0,
                       reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(parameter)));
  return FromDevice(device);
}

// --- Storage manager ---

Handle WinCePlatform::OpenStorageStore(std::u16string_view name) {
  return FromOpened(OpenStore(Terminated(name).c_str()));
}

std::int32_t WinCePlatform::DismountStorageStore(Handle store) {
  return DismountStore(ToHandle(store)) ? 1 : 0;
}

// --- Files and stream devices ---

Handle WinCePlatform::OpenFileOrDevice(std::u16string_view name, std::uint32_t access,
                                       std::uint32_t share, std::uint32_t creation,
                                       std::uint32_t attributes) {
  return FromOpened(
      CreateFileW(Terminated(name).c_str(), access, share, nullptr, creation, attributes, nullptr));
}

std::int32_t WinCePlatform::WriteToFile(Handle file, const void* bytes, std::uint32_t count,
                                        std::uint32_t* written) {
  DWORD done = 0;
  const BOOL ok = WriteFile(ToHandle(file), bytes, count, &done, nullptr);
  if (written != nullptr) *written = done;
  return ok ? 1 : 0;
}

std::int32_t WinCePlatform::RemoveFile(std::u16string_view path) {
  return DeleteFileW(Terminated(path).c_str()) ? 1 : 0;
}

std::int32_t WinCePlatform::CloseObject(Handle object) {
  return CloseHandle(ToHandle(object)) ? 1 : 0;
}

std::int32_t WinCePlatform::ControlDevice(Handle device, std::uint32_t code, const void* in,
                                          std::uint32_t inSize, void* out, std::uint32_t outSize,
                                          std::uint32_t* returned) {
  DWORD bytesReturned = 0;
  // The driver only reads the input buffer; the core library's parameter is not const.
  const BOOL ok = DeviceIoControl(ToHandle(device), code, const_cast<void*>(in), inSize, out,
                                  outSize, &bytesReturned, nullptr);
  if (returned != nullptr) *returned = bytesReturned;
  return ok ? 1 : 0;
}

// --- Console ---

void WinCePlatform::ConsolePrint(std::u16string_view text) { console_.Write(text); }

void WinCePlatform::ConsolePrint(std::string_view text) { console_.Write(text); }

std::int32_t WinCePlatform::ConsoleReadChar() { return console_.ReadChar(); }

// --- Processes and time ---

std::int32_t WinCePlatform::StartProgram(std::u16string_view path, std::u16string_view commandLine,
                                         std::uint32_t creationFlags, Handle* process) {
  const std::wstring program = Terminated(path);
  std::wstring arguments = Terminated(commandLine);  // the call may write into it
  // The device ignores the start-up record (its reference says to pass none); desktop Windows
  // needs one, so an empty record goes for both.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), arguments.data(), nullptr, nullptr, FALSE, creationFlags,
                      nullptr, nullptr, &startup, &started)) {
    return 0;
  }
  CloseHandle(started.hThread);  // only the process is waited for
  *process = reinterpret_cast<Handle>(started.hProcess);
  return 1;
}

std::int32_t WinCePlatform::QueryExitCode(Handle process, std::uint32_t* exitCode) {
  DWORD code = 0;
  if (!GetExitCodeProcess(ToHandle(process), &code)) return 0;
  *exitCode = code;
  return 1;
}

void WinCePlatform::Pause(std::uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace fw::wince
