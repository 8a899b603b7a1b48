// A test-only coredll.dll for Wine: the calls desktop Windows shares with the device are
// forwarded to Wine (coredll_double.def), the device-only ones are answered here: a device
// manager, a storage manager (reached through the test-only storeapi stand-in) and the NOR flash
// driver behind "NOR1:" and "NOR2:". Where the device is stricter than Wine (a module file in use,
// resource lookups), so is the double.
//
// The device is described by the folder named in FW_DOUBLE_DIR:
//   device.txt   key=value lines: sector_size, block_size, block_count, claim_marker, and any
//                number of store=NAME and device=NAME [KEY] (devices loaded at start, "COM1:";
//                with the driver's registry key, "NOR1: Drivers\BuiltIn\NORFMD1", its module
//                files are in use and a NOR flash instance serves its chip)
//   nor1.bin, nor2.bin   the chips
//   events.txt   written here: one line per device-only effect (load, unload, dismount, claim,
//                NAND format, restart), for the tests
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/resource_name.h"
#include "platform/wince/ce_api.h"
#include "tests/wince/coredll_double/double_nor_flash.h"

namespace fw::wince_double {
namespace {

std::wstring Folded(std::wstring_view text) {
  std::wstring folded(text);
  for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towupper(c));
  return folded;
}

bool SameText(std::wstring_view a, std::wstring_view b) { return Folded(a) == Folded(b); }

// '*' matches any run of characters, '?' one; case does not matter.
bool Glob(std::wstring_view pattern, std::wstring_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == L'*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (Glob(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern.front() != L'?' && std::towupper(pattern.front()) != std::towupper(text.front())) {
    return false;
  }
  return Glob(pattern.substr(1), text.substr(1));
}

struct LoadedDevice {
  std::wstring legacyName;  // "NOR1:"
  std::wstring keyPath;
  std::uint32_t handle = 0;
  std::uint32_t chip = 0;  // 1 or 2 for a NOR flash instance, 0 for any other driver
  // The full paths of the module files it holds while loaded: its key's "Dll", and for the flash
  // driver the shared-lock library it imports.
  std::vector<std::wstring> modules;
};

struct Object {
  enum class Kind { Device, Store, Search } kind = Kind::Device;
  std::uint32_t device = 0;         // Device: the device handle it was opened on
  std::wstring store;               // Store
  std::vector<LoadedDevice> found;  // Search: what matched, and the next to give
  std::size_t next = 0;
};

class Double {
 public:
  Double() {
    wchar_t dir[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"FW_DOUBLE_DIR", dir, MAX_PATH);
    folder_ = n > 0 && n < MAX_PATH ? std::wstring(dir) + L"\\" : L".\\";
    Geometry geometry;
    std::uint32_t marker = 0;
    for (const auto& [key, value] : ReadConfig(folder_ + L"device.txt")) {
      const auto number = [&] { return static_cast<std::uint32_t>(std::stoul(value, nullptr, 0)); };
      if (key == L"sector_size") geometry.sectorSize = number();
      if (key == L"block_size") geometry.blockSize = number();
      if (key == L"block_count") geometry.blockCount = number();
      if (key == L"claim_marker") marker = number();
      if (key == L"store") stores_.push_back(value);
      if (key == L"device") startDevices_.push_back(value);
    }
    board_ =
        std::make_unique<NorBoard>(geometry, folder_ + L"nor1.bin", folder_ + L"nor2.bin", marker);
  }

  // The devices loaded at start, made on first use: a driver key is read from the registry,
  // which the tests fill before the program runs.
  void LoadStartDevices() {
    if (started_) return;
    started_ = true;
    for (const std::wstring& line : startDevices_) {
      const std::size_t space = line.find(L' ');
      LoadedDevice device;
      device.legacyName = line.substr(0, space);
      device.handle = nextDevice_++;
      if (space != std::wstring::npos) {
        device.keyPath = line.substr(space + 1);
        const std::optional<std::wstring> dll = DllOf(device.keyPath);
        if (const auto module = dll ? FoundModule(*dll) : std::nullopt) {
          device.modules.push_back(*module);
        }
        if (SameText(device.legacyName, L"NOR1:")) device.chip = 1;
        if (SameText(device.legacyName, L"NOR2:")) device.chip = 2;
        if (const auto lock = device.chip != 0 ? FoundModule(L"fsdcs.dll") : std::nullopt) {
          device.modules.push_back(*lock);
        }
      }
      devices_.push_back(device);
    }
  }

  // --- Device manager ---

  HANDLE Activate(LPCWSTR keyPath) {
    if (keyPath == nullptr) return nullptr;
    const std::optional<LoadedDevice> device = Describe(keyPath);
    if (!device) {
      Event(L"load-refused " + std::wstring(keyPath));
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    devices_.push_back(*device);
    Event(L"load " + device->legacyName + L" " + device->keyPath);
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(device->handle));
  }

  BOOL Deactivate(HANDLE handle) {
    const auto number = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
      if (it->handle == number) {
        Event(L"unload " + it->legacyName);
        devices_.erase(it);
        return TRUE;
      }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }

  HANDLE FindFirst(DeviceSearchType type, LPCVOID parameter, PDEVMGR_DEVICE_INFORMATION info) {
    if (info == nullptr || info->dwSize != sizeof *info || parameter == nullptr ||
        (type != DeviceSearchByLegacyName && type != DeviceSearchByDeviceName)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    const std::wstring_view pattern = static_cast<const wchar_t*>(parameter);
    Object search;
    search.kind = Object::Kind::Search;
    for (const LoadedDevice& device : devices_) {
      const std::wstring bare = Bare(device.legacyName);
      const bool match = type == DeviceSearchByLegacyName
                             ? Glob(pattern, device.legacyName)
                             : Glob(pattern, bare) || Glob(pattern, L"$device\\" + bare);
      if (match) search.found.push_back(device);
    }
    if (search.found.empty()) {
      SetLastError(ERROR_NO_MORE_FILES);
      return INVALID_HANDLE_VALUE;
    }
    Fill(info, search.found[0]);
    search.next = 1;
    return Add(std::move(search));
  }

  BOOL FindNext(HANDLE handle, PDEVMGR_DEVICE_INFORMATION info) {
    Object* search = Find(handle, Object::Kind::Search);
    if (search == nullptr || info == nullptr || info->dwSize != sizeof *info ||
        search->next >= search->found.size()) {
      SetLastError(ERROR_NO_MORE_FILES);
      return FALSE;
    }
    Fill(info, search->found[search->next++]);
    return TRUE;
  }

  // --- Storage manager ---

  HANDLE OpenStoreNamed(LPCWSTR name) {
    for (const std::wstring& store : stores_) {
      if (name != nullptr && SameText(store, name)) {
        Object object;
        object.kind = Object::Kind::Store;
        object.store = store;
        return Add(std::move(object));
      }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  BOOL Dismount(HANDLE handle) {
    Object* store = Find(handle, Object::Kind::Store);
    if (store == nullptr) return FALSE;
    for (const std::wstring& done : dismounted_) {
      if (SameText(done, store->store)) return FALSE;
    }
    dismounted_.push_back(store->store);
    Event(L"dismount " + store->store);
    return TRUE;
  }

  // --- Stream devices ---

  // A handle for a loaded device's name; nullopt when the name is no device name at all (the
  // caller then forwards it to the file system).
  std::optional<HANDLE> OpenDevice(LPCWSTR name) {
    if (name == nullptr) return std::nullopt;
    const std::wstring_view text = name;
    if (text.size() != 5 || text.back() != L':') return std::nullopt;
    for (const LoadedDevice& device : devices_) {
      if (SameText(device.legacyName, text)) {
        Object object;
        object.kind = Object::Kind::Device;
        object.device = device.handle;
        return Add(std::move(object));
      }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  // nullopt when the handle is not one of ours.
  std::optional<BOOL> Control(HANDLE handle, DWORD code, const void* in, DWORD inSize, void* out,
                              DWORD outSize, DWORD* returned) {
    if (!Owns(handle)) return std::nullopt;
    DWORD count = 0;
    BOOL ok = FALSE;
    const Object* object = Find(handle, Object::Kind::Device);
    const LoadedDevice* device = object != nullptr ? Loaded(object->device) : nullptr;
    // A driver that is not the flash driver serves nothing here, an unloaded one nothing at all.
    if (device != nullptr && device->chip != 0) {
      BoardEvent event = BoardEvent::None;
      ok = board_->Control(device->chip, code, in, inSize, out, outSize, &count, &event);
      if (event == BoardEvent::Claimed) Event(L"claim");
      if (event == BoardEvent::ClaimRefused) Event(L"claim-refused");
      if (event == BoardEvent::NandFormatted) {
        // The NAND file system is gone with its blocks; its mount point stays.
        EmptyFolder(L"\\NANDFlash");
        Event(L"nand-formatted");
      }
      if (event == BoardEvent::RestartArmed) {
        board_->Flush();
        Event(L"restart");
      }
    }
    if (returned != nullptr) *returned = count;
    if (!ok) SetLastError(ERROR_INVALID_PARAMETER);
    return ok;
  }

  // Closes one of our handles; nullopt when it is not one of ours.
  std::optional<BOOL> Close(HANDLE handle, Object::Kind kind) {
    const auto it = objects_.find(handle);
    if (it == objects_.end()) return std::nullopt;
    if (it->second.kind != kind) return FALSE;
    if (kind == Object::Kind::Device) board_->Flush();
    objects_.erase(it);
    return TRUE;
  }

  bool Owns(HANDLE handle) const { return objects_.count(handle) != 0; }

  // --- Files ---

  // True when path names a module file that a loaded device holds: the device's loader has it
  // open, so it cannot be written, removed or moved.
  bool ModuleInUse(LPCWSTR path) const {
    if (path == nullptr) return false;
    const std::wstring full = FullPath(path);
    for (const LoadedDevice& device : devices_) {
      for (const std::wstring& module : device.modules) {
        if (SameText(module, full)) return true;
      }
    }
    return false;
  }

 private:
  static std::wstring Bare(std::wstring_view legacyName) {
    std::wstring bare(legacyName);
    if (!bare.empty() && bare.back() == L':') bare.pop_back();
    return bare;
  }

  static std::vector<std::pair<std::wstring, std::wstring>> ReadConfig(const std::wstring& path) {
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return entries;
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
      text.append(buffer, read);
    CloseHandle(file);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t equals = line.find('=');
      if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
      const auto split = line.begin() + static_cast<std::ptrdiff_t>(equals);
      entries.emplace_back(std::wstring(line.begin(), split), std::wstring(split + 1, line.end()));
    }
    return entries;
  }

  static void EmptyFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        EmptyFolder(path);
        RemoveDirectoryW(path.c_str());
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }

  static std::wstring FullPath(const std::wstring& path) {
    wchar_t full[MAX_PATH] = {};
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(full) : path;
  }

  static std::optional<std::wstring> TextValue(HKEY key, const wchar_t* name) {
    wchar_t data[MAX_PATH] = {};
    DWORD type = 0;
    DWORD size = sizeof data - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
      return std::nullopt;
    }
    return std::wstring(data);
  }

  static std::optional<std::wstring> DllOf(const std::wstring& keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    const auto dll = TextValue(key, L"Dll");
    RegCloseKey(key);
    return dll;
  }

  // A module is found as the device finds it: by its path, or by name in \ and \windows. The
  // full path of the file found; nullopt when there is none (or it is empty).
  static std::optional<std::wstring> FoundModule(const std::wstring& dll) {
    std::vector<std::wstring> places;
    if (!dll.empty() && dll.front() == L'\\') {
      places.push_back(dll);
    } else {
      places.push_back(L"\\" + dll);
      places.push_back(L"\\windows\\" + dll);
    }
    for (const std::wstring& place : places) {
      WIN32_FILE_ATTRIBUTE_DATA data{};
      if (GetFileAttributesExW(place.c_str(), GetFileExInfoStandard, &data) &&
          (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
          (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0)) {
        return FullPath(place);
      }
    }
    return std::nullopt;
  }

  // The device a driver key describes, as it would load: Prefix + Index + ":", its module
  // present, and for the flash driver the shared-lock library it imports.
  std::optional<LoadedDevice> Describe(const std::wstring& keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    const auto dll = TextValue(key, L"Dll");
    const auto prefix = TextValue(key, L"Prefix");
    std::uint32_t index = 1;
    DWORD type = 0;
    DWORD size = sizeof index;
    const LONG indexStatus =
        RegQueryValueExW(key, L"Index", nullptr, &type, reinterpret_cast<BYTE*>(&index), &size);
    RegCloseKey(key);
    if (indexStatus == ERROR_SUCCESS && (type != REG_DWORD || size != 4)) return std::nullopt;
    if (indexStatus != ERROR_SUCCESS && indexStatus != ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (!dll || dll->empty() || !prefix || prefix->size() != 3 || index > 9) return std::nullopt;
    LoadedDevice device;
    device.legacyName = *prefix + static_cast<wchar_t>(L'0' + index) + L":";
    device.keyPath = keyPath;
    const std::optional<std::wstring> module = FoundModule(*dll);
    if (Loaded(device.legacyName) != nullptr || !module) return std::nullopt;
    device.modules.push_back(*module);
    if (SameText(*prefix, L"NOR")) {
      const std::optional<std::wstring> lock = FoundModule(L"fsdcs.dll");
      if (!lock) return std::nullopt;
      device.modules.push_back(*lock);
      device.chip = index == 1 ? 1 : 2;
    }
    device.handle = nextDevice_++;
    return device;
  }

  const LoadedDevice* Loaded(std::uint32_t handle) const {
    for (const LoadedDevice& device : devices_) {
      if (device.handle == handle) return &device;
    }
    return nullptr;
  }

  const LoadedDevice* Loaded(std::wstring_view legacyName) const {
    for (const LoadedDevice& device : devices_) {
      if (SameText(device.legacyName, legacyName)) return &device;
    }
    return nullptr;
  }

  static void Fill(PDEVMGR_DEVICE_INFORMATION info, const LoadedDevice& device) {
    const DWORD size = info->dwSize;
    *info = DEVMGR_DEVICE_INFORMATION{};
    info->dwSize = size;
    info->hDevice = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(device.handle));
    lstrcpynW(info->szLegacyName, device.legacyName.c_str(), 6);
    lstrcpynW(info->szDeviceKey, device.keyPath.c_str(), MAX_PATH);
    lstrcpynW(info->szDeviceName, (L"$device\\" + Bare(device.legacyName)).c_str(), MAX_PATH);
  }

  // Our handles lie far above Wine's own, which count up from 4.
  HANDLE Add(Object object) {
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(nextObject_));
    nextObject_ += 4;
    objects_.emplace(handle, std::move(object));
    return handle;
  }

  Object* Find(HANDLE handle, Object::Kind kind) {
    const auto it = objects_.find(handle);
    return it != objects_.end() && it->second.kind == kind ? &it->second : nullptr;
  }

  void Event(const std::wstring& line) {
    const std::wstring path = folder_ + L"events.txt";
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string bytes(line.begin(), line.end());  // the names are ASCII
    bytes.push_back('\n');
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }

  std::wstring folder_;
  std::vector<std::wstring> stores_;
  std::vector<std::wstring> dismounted_;
  std::vector<LoadedDevice> devices_;
  std::vector<std::wstring> startDevices_;  // device.txt's device lines
  bool started_ = false;
  std::uint32_t nextDevice_ = 0x1000;
  std::uintptr_t nextObject_ = 0x7F000000;
  std::map<HANDLE, Object> objects_;
  std::unique_ptr<NorBoard> board_;
};

// The process's one double, made on first use (never in DllMain, under the loader lock).
Double& TheDouble() {
  static Double instance;
  instance.LoadStartDevices();
  return instance;
}

}  // namespace
}  // namespace fw::wince_double

using fw::wince_double::TheDouble;

namespace {

using fw::ResourceQuery;
using fw::TextView;

// A resource name or type as the program passed it, read by the device's rule.
ResourceQuery QueryOf(LPCWSTR given) {
  if (IS_INTRESOURCE(given)) {
    return ResourceQuery::Number(static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(given)));
  }
  return ResourceQuery::Text(given);
}

// The module's own form of the first type, or name under a type, that a query asks for.
struct Filed {
  explicit Filed(const ResourceQuery& asked) : query(asked) {}
  ResourceQuery query;
  bool found = false;
  ULONG_PTR number = 0;
  std::wstring name;

  LPCWSTR get() const { return name.empty() ? MAKEINTRESOURCEW(number) : name.c_str(); }
  // False, which ends the enumeration, once one matches.
  BOOL Consider(LPCWSTR filed) {
    const bool named = !IS_INTRESOURCE(filed);
    const auto filedNumber = reinterpret_cast<ULONG_PTR>(filed);
    if (!query.Matches(named, named ? 0 : static_cast<uint32_t>(filedNumber),
                       named ? TextView(filed) : TextView())) {
      return TRUE;
    }
    found = true;
    if (named) {
      name = filed;
    } else {
      number = filedNumber;
    }
    return FALSE;
  }
};

BOOL CALLBACK ConsiderType(HMODULE, LPWSTR type, LONG_PTR filed) {
  return reinterpret_cast<Filed*>(filed)->Consider(type);
}
BOOL CALLBACK ConsiderName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR filed) {
  return reinterpret_cast<Filed*>(filed)->Consider(name);
}

}  // namespace

// Exported under the core library's names by coredll_double.def.
extern "C" {

HANDLE WINAPI DoubleActivateDeviceEx(LPCWSTR key, LPCVOID, DWORD, LPVOID) {
  return TheDouble().Activate(key);
}

BOOL WINAPI DoubleDeactivateDevice(HANDLE device) { return TheDouble().Deactivate(device); }

HANDLE WINAPI DoubleFindFirstDevice(DeviceSearchType type, LPCVOID parameter,
                                    PDEVMGR_DEVICE_INFORMATION info) {
  return TheDouble().FindFirst(type, parameter, info);
}

BOOL WINAPI DoubleFindNextDevice(HANDLE search, PDEVMGR_DEVICE_INFORMATION info) {
  return TheDouble().FindNext(search, info);
}

// Ends a device search of ours, or a file search of Wine's.
BOOL WINAPI DoubleFindClose(HANDLE search) {
  const auto closed = TheDouble().Close(search, fw::wince_double::Object::Kind::Search);
  return closed ? *closed : FindClose(search);
}

// The storage manager is no core-library call: the double's own exports, which the test-only
// storeapi stand-in calls for the program's OpenStore and DismountStore.
HANDLE DoubleOpenStore(LPCWSTR name) { return TheDouble().OpenStoreNamed(name); }

BOOL DoubleDismountStore(HANDLE store) { return TheDouble().Dismount(store); }

HANDLE WINAPI DoubleCreateFileW(LPCWSTR name, DWORD access, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD attributes,
                                HANDLE pattern) {
  if (const auto device = TheDouble().OpenDevice(name)) return *device;
  const DWORD writing = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE;
  // Always-create and truncation write the file even without write access in the mask.
  const bool replaces = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
  if (((access & writing) != 0 || replaces) && TheDouble().ModuleInUse(name)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(name, access, share, security, creation, attributes, pattern);
}

BOOL WINAPI DoubleDeleteFileW(LPCWSTR path) {
  if (TheDouble().ModuleInUse(path)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  return DeleteFileW(path);
}

BOOL WINAPI DoubleMoveFileW(LPCWSTR existing, LPCWSTR moved) {
  if (TheDouble().ModuleInUse(existing) || TheDouble().ModuleInUse(moved)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  return MoveFileW(existing, moved);
}

// The device's reference says FindResource's module cannot be NULL. Wine compares names without
// regard to case, which the device does not promise: the double reads the name and type by the
// one rule the emulator keeps too, and asks Wine only for what the module files as asked.
HRSRC WINAPI DoubleFindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Ended early by the callback whenever one matches: the answer is in found, not the result.
  Filed filedType(QueryOf(type));
  static_cast<void>(
      EnumResourceTypesW(module, ConsiderType, reinterpret_cast<LONG_PTR>(&filedType)));
  if (!filedType.found) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  Filed filedName(QueryOf(name));
  static_cast<void>(EnumResourceNamesW(module, filedType.get(), ConsiderName,
                                       reinterpret_cast<LONG_PTR>(&filedName)));
  if (!filedName.found) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return FindResourceW(module, filedName.get(), filedType.get());
}

// The C library's standard streams, which the device's core library exports too: the program's
// FILE pointers are those of the runtime both are linked with.
std::size_t __cdecl DoubleFwrite(const void* bytes, std::size_t size, std::size_t count,
                                 FILE* stream) {
  return std::fwrite(bytes, size, count, stream);
}

int __cdecl DoubleFflush(FILE* stream) { return std::fflush(stream); }

int __cdecl DoubleFgetc(FILE* stream) { return std::fgetc(stream); }

int __cdecl DoubleFileno(FILE* stream) { return _fileno(stream); }

int __cdecl DoubleSetmode(int descriptor, int mode) { return _setmode(descriptor, mode); }

BOOL WINAPI DoubleDeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                  DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped) {
  if (const auto result = TheDouble().Control(device, code, in, inSize, out, outSize, returned)) {
    return *result;
  }
  return DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
}

BOOL WINAPI DoubleCloseHandle(HANDLE object) {
  if (TheDouble().Owns(object)) {
    using Kind = fw::wince_double::Object::Kind;
    // Devices and stores close with CloseHandle, searches only with FindClose.
    if (const auto closed = TheDouble().Close(object, Kind::Device); closed && *closed) return TRUE;
    const auto closed = TheDouble().Close(object, Kind::Store);
    return closed ? *closed : FALSE;
  }
  return CloseHandle(object);
}

// The device takes no access mask (0) and grants what the caller may do; desktop Windows grants
// exactly the mask.
LONG WINAPI DoubleRegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM access,
                                PHKEY opened) {
  return RegOpenKeyExW(key, subkey, options, access == 0 ? KEY_ALL_ACCESS : access, opened);
}

LONG WINAPI DoubleRegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR keyClass,
                                  DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                                  PHKEY created, LPDWORD disposition) {
  return RegCreateKeyExW(key, subkey, reserved, keyClass, options,
                         access == 0 ? KEY_ALL_ACCESS : access, security, created, disposition);
}

// The device's RegDeleteKey removes the whole tree; desktop Windows's only a key without subkeys.
LONG WINAPI DoubleRegDeleteKeyW(HKEY key, LPCWSTR subkey) {
  // RegDeleteTree with a subkey removes that key too. An empty name would empty the key itself.
  if (subkey == nullptr || *subkey == L'\0') return ERROR_INVALID_PARAMETER;
  return RegDeleteTreeW(key, subkey);
}

}  // extern "C"
