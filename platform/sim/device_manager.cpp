// The simulated device manager: stream drivers loaded and unloaded, opened by name, searched.
#include "platform/sim/device_manager.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/bytes.h"
#include "platform/host/text.h"

namespace fw::sim {
namespace {

constexpr char16_t FLASH_LOCK_LIBRARY[] = u"fsdcs.dll";
constexpr char16_t NOR_PREFIX[] = u"NOR";

// '*' any run of characters, '?' any one; without regard to case. Without recursion, going back
// only to the last star: a pattern is the program's, and a run of stars must cost no more than
// one pass over the pattern for each character of the (short) name.
bool GlobMatch(std::u16string_view pattern, std::u16string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::u16string_view::npos;  // the pattern just after the last star
  std::size_t resume = 0;                        // where in text that star's run ends so far
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      while (p < pattern.size() && pattern[p] == u'*') ++p;
      star = p;
      resume = t;
    } else if (p < pattern.size() &&
               (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::u16string_view::npos) {
      p = star;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

void CopyTerminated(char16_t* field, std::size_t capacity, std::u16string_view text) {
  std::memset(field, 0, capacity * sizeof(char16_t));
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(field, text.data(), n * sizeof(char16_t));
}

void FillRecord(DeviceInfoRecord* record, const LoadedDevice& device) {
  record->device = device.handle;
  record->parent = 0;
  std::u16string name = device.legacyName;
  if (!name.empty() && name.back() == u':') name.pop_back();
  CopyTerminated(record->legacyName, std::size(record->legacyName), device.legacyName);
  CopyTerminated(record->keyPath, std::size(record->keyPath), device.keyPath);
  CopyTerminated(record->deviceName, std::size(record->deviceName), u"$device\\" + name);
  CopyTerminated(record->busName, std::size(record->busName), u"");
}

bool GoodRecord(const DeviceInfoRecord* record) {
  return record != nullptr && record->size == DEVICE_INFO_RECORD_SIZE;
}

// A stream driver prefix: three letters or digits, as the device manager requires.
bool ValidPrefix(std::u16string_view prefix) {
  if (prefix.size() != 3) return false;
  for (char16_t c : prefix) {
    const bool alnum =
        (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    if (!alnum) return false;
  }
  return true;
}

std::optional<std::u16string> DecodeText(const RegistryValue* value) {
  if (value == nullptr || value->type != REG_TYPE_TEXT) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i + 1 < value->data.size(); i += 2) {
    const auto c = static_cast<char16_t>(value->data[i] | value->data[i + 1] << 8);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

}  // namespace

std::uint32_t DeviceManager::Load(std::u16string_view keyPath, std::u16string* legacyName) {
  if (registry_.FindKey(keyPath) == nullptr) return 0;
  const auto dll = DecodeText(registry_.FindValue(keyPath, u"Dll"));
  const auto prefix = DecodeText(registry_.FindValue(keyPath, u"Prefix"));
  if (!dll || dll->empty() || !prefix || !ValidPrefix(*prefix)) return 0;
  // Without an "Index" the device takes index 1; a legacy name has room for one digit.
  std::uint32_t index = 1;
  if (const RegistryValue* value = registry_.FindValue(keyPath, u"Index")) {
    if (value->type != REG_TYPE_NUMBER || value->data.size() != 4) return 0;
    index = LoadLe32(value->data.data());
  }
  if (index > 9) return 0;
  *legacyName = *prefix + static_cast<char16_t>(u'0' + index) + u':';
  if (ByName(*legacyName) != nullptr) return 0;
  if (!ModuleFile(*dll)) return 0;
  // The flash driver imports the shared-lock library and cannot start without it.
  if (EqualsIgnoreCase(*prefix, NOR_PREFIX) && !ModuleFile(FLASH_LOCK_LIBRARY)) return 0;
  // The state file can be edited: never hand out a handle that a loaded device holds.
  for (const LoadedDevice& d : state_.loadedDevices) {
    if (d.handle >= state_.nextDeviceHandle) state_.nextDeviceHandle = d.handle + 1;
  }
  if (state_.nextDeviceHandle == 0) state_.nextDeviceHandle = 1;
  LoadedDevice device;
  device.legacyName = *legacyName;
  device.handle = state_.nextDeviceHandle++;
  device.keyPath = std::u16string(keyPath);
  device.index = index;
  device.prefix = *prefix;
  state_.loadedDevices.push_back(device);
  return device.handle;
}

bool DeviceManager::Unload(std::uint32_t device) {
  return std::erase_if(state_.loadedDevices,
                       [device](const LoadedDevice& d) { return d.handle == device; }) > 0;
}

bool DeviceManager::FlashDriverLoaded() const {
  return std::any_of(state_.loadedDevices.begin(), state_.loadedDevices.end(),
                     [](const LoadedDevice& d) { return EqualsIgnoreCase(d.prefix, NOR_PREFIX); });
}

bool DeviceManager::IsDeviceName(std::u16string_view name) {
  return !name.empty() && name.back() == u':' && name.find(u'\\') == std::u16string_view::npos;
}

Handle DeviceManager::Open(std::u16string_view name, std::uint32_t creation) {
  const LoadedDevice* device = ByName(name);
  if (device == nullptr || creation != CREATION_OPEN_EXISTING ||
      handles_.Full(ObjectKind::Device)) {
    return INVALID_HANDLE;
  }
  SimObject object;
  object.kind = ObjectKind::Device;
  object.device = device->handle;
  if (EqualsIgnoreCase(device->prefix, NOR_PREFIX)) object.chip = device->index == 1 ? 1 : 2;
  return handles_.Add(std::move(object));
}

const LoadedDevice* DeviceManager::ByHandle(std::uint32_t device) const {
  for (const LoadedDevice& d : state_.loadedDevices) {
    if (d.handle == device) return &d;
  }
  return nullptr;
}

const LoadedDevice* DeviceManager::ByName(std::u16string_view name) const {
  for (const LoadedDevice& d : state_.loadedDevices) {
    if (EqualsIgnoreCase(d.legacyName, name)) return &d;
  }
  return nullptr;
}

bool DeviceManager::ModuleInUse(std::u16string_view path) const {
  for (const LoadedDevice& device : state_.loadedDevices) {
    // What the key names now: a device whose key is gone names no module.
    const auto dll = DecodeText(registry_.FindValue(device.keyPath, u"Dll"));
    if (dll && !dll->empty() && IsModule(*dll, path)) return true;
    if (EqualsIgnoreCase(device.prefix, NOR_PREFIX) && IsModule(FLASH_LOCK_LIBRARY, path)) {
      return true;
    }
  }
  return false;
}

namespace {

// Where the loader looks for a module, in its order: a bare name in "\" and then in "\windows".
std::vector<std::u16string> ModulePlaces(std::u16string_view dll) {
  if (!dll.empty() && dll.front() == u'\\') return {std::u16string(dll)};
  return {u"\\" + std::u16string(dll), u"\\windows\\" + std::u16string(dll)};
}

}  // namespace

// Empty files do not load.
std::optional<std::u16string> DeviceManager::ModuleFile(std::u16string_view dll) const {
  for (const std::u16string& place : ModulePlaces(dll)) {
    const auto entry = files_.Look(place);
    if (entry && entry->exists && !entry->folder && entry->size > 0) return place;
  }
  return std::nullopt;
}

bool DeviceManager::IsModule(std::u16string_view dll, std::u16string_view path) const {
  // By name first: a path that is none of the places costs no look at the disk (every file the
  // updater opens, removes or moves asks this of every loaded device).
  const std::vector<std::u16string> places = ModulePlaces(dll);
  if (std::none_of(places.begin(), places.end(), [path](const std::u16string& place) {
        return SimFileSystem::SamePath(place, path);
      })) {
    return false;
  }
  const auto module = ModuleFile(dll);
  return module && SimFileSystem::SamePath(*module, path);
}

Handle DeviceManager::BeginSearch(std::uint32_t kind, std::u16string_view pattern,
                                  DeviceInfoRecord* record, bool* searchOpen) {
  // One walk at a time, and only the caller ends one: a walk left open is refused here, so a
  // caller that leaks a search finds no device on its next walk.
  *searchOpen = handles_.Any(ObjectKind::Search);
  if (*searchOpen || !GoodRecord(record) || kind != DEVICE_SEARCH_BY_NAME ||
      handles_.Full(ObjectKind::Search)) {
    return 0;
  }
  SimObject walk;
  walk.kind = ObjectKind::Search;
  for (const LoadedDevice& device : state_.loadedDevices) {
    std::u16string_view name = device.legacyName;
    if (!name.empty() && name.back() == u':') name.remove_suffix(1);
    if (GlobMatch(pattern, name)) walk.found.push_back(device);
  }
  if (walk.found.empty()) return 0;
  FillRecord(record, walk.found[0]);
  walk.next = 1;
  return handles_.Add(std::move(walk));
}

bool DeviceManager::NextInSearch(Handle search, DeviceInfoRecord* record) {
  SimObject* walk = handles_.Find(search, ObjectKind::Search);
  if (walk == nullptr || !GoodRecord(record) || walk->next >= walk->found.size()) return false;
  FillRecord(record, walk->found[walk->next++]);
  return true;
}

bool DeviceManager::EndSearch(Handle search) {
  return handles_.Find(search, ObjectKind::Search) != nullptr && handles_.Release(search);
}

}  // namespace fw::sim
