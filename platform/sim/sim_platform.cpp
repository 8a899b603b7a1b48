// The simulated device: every Platform operation over a device folder, as strict as the device.
#include "platform/sim/sim_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include "platform/sim/file_system.h"
#include "platform/text.h"
#include "platform/utf8_input.h"

namespace fw::sim {
namespace fs = std::filesystem;

namespace {

constexpr Handle FIRST_HANDLE = 16;
// What a registry operation answers once the power is gone.
constexpr RegStatus POWERED_OFF_STATUS = REG_ERROR_ACCESS_DENIED;
constexpr char16_t NAND_FOLDER[] = u"\\NANDFlash";
constexpr char16_t NAND_STORE[] = u"NANDFS";
constexpr char16_t REBOOT_PROGRAM[] = u"\\windows\\reboot.exe";
constexpr char16_t FLASH_LOCK_LIBRARY[] = u"fsdcs.dll";
constexpr char16_t NOR_PREFIX[] = u"NOR";
// reboot.exe reads as still running for this many exit-code queries.
constexpr std::uint32_t REBOOT_RUNNING_POLLS = 3;
using namespace nor_request;
// How often a waiting claim looks at the state file again (in polls of about 1 ms).
constexpr std::uint32_t CLAIM_REREAD_POLLS = 100;

enum class Kind { File, Device, Store, Process, Search };

struct Object {
  Kind kind = Kind::File;
  // File
  int fd = -1;
  std::u16string path;  // normalised device path
  bool canWrite = false;
  std::uint32_t share = 0;
  // Device, and the chip its flash driver serves (0 for a plain stream driver), found once at
  // open: every sector request comes through here.
  std::uint32_t device = 0;
  std::uint32_t chip = 0;
  // Store
  std::u16string store;
  // Process: exit-code queries still to answer EXIT_CODE_STILL_ACTIVE
  std::uint32_t runningPolls = 0;
  // Search: a snapshot of the devices found, and the next to give
  std::vector<LoadedDevice> found;
  std::size_t next = 0;
};

// --- Trace formatting ---

std::string Quote(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      static constexpr char DIGITS[] = "0123456789abcdef";
      out += "\\x";
      out += DIGITS[u >> 4];
      out += DIGITS[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}
std::string Quote(std::u16string_view text) { return Quote(Utf16ToUtf8(text)); }
std::string Dec(std::int64_t n) { return std::to_string(n); }
std::string Hex(std::uint64_t n) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(n));
  return buffer;
}
std::string Bytes(const void* buffer, std::uint64_t size) {
  return buffer == nullptr ? "null" : "[" + std::to_string(size) + " bytes]";
}
std::string Buffer(const void* buffer) { return buffer == nullptr ? "null" : "buf"; }

std::string Join(std::initializer_list<std::string> args) {
  std::string out;
  for (const std::string& arg : args) {
    if (!out.empty()) out += ", ";
    out += arg;
  }
  return out;
}

// '*' any run of characters, '?' any one; without regard to case.
bool GlobMatch(std::u16string_view pattern, std::u16string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == u'*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (GlobMatch(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern[0] != u'?' && FoldCase(pattern[0]) != FoldCase(text[0])) return false;
  return GlobMatch(pattern.substr(1), text.substr(1));
}

void CopyTerminated(char16_t* field, std::size_t capacity, std::u16string_view text) {
  std::memset(field, 0, capacity * sizeof(char16_t));
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(field, text.data(), n * sizeof(char16_t));
}

// "NOR1:" is a device name; a file name never holds a colon.
bool IsDeviceName(std::u16string_view name) {
  return !name.empty() && name.back() == u':' && name.find(u'\\') == std::u16string_view::npos;
}

bool ReadHostFile(const fs::path& file, std::string* bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
}

// Written beside the file and renamed over it: a crash leaves the old file or the new one.
bool ReplaceHostFile(const fs::path& file, std::string_view bytes, std::string* error) {
  const fs::path temp = file.string() + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  while (ok && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) ok = false;
  if (!ok) {
    if (error != nullptr) *error = "cannot write " + file.string() + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
  }
  return ok;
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

}  // namespace

struct SimPlatform::Impl {
  Impl(fs::path folder, SimOptions opts, SimRegistry reg, DeviceState st)
      : dir(std::move(folder)),
        options(std::move(opts)),
        registry(std::move(reg)),
        state(std::move(st)),
        files(dir / "files") {}

  fs::path dir;
  SimOptions options;
  SimRegistry registry;
  DeviceState state;
  SimFileSystem files;
  std::unique_ptr<MappedChip> chips[2];
  std::unique_ptr<FlashBoard> board;

  std::uint32_t restartsAtOpen = 0;
  // The registry and state as opened, in the saver's form: a run that changed neither leaves
  // the files as they were, hand formatting and comments included.
  std::string registryAtOpen;
  std::string stateAtOpen;
  bool poweredOff = false;
  bool rebootRequested = false;
  bool restartApplied = false;  // Save has brought the device up again
  std::vector<std::uint32_t> pauses;
  std::vector<std::u16string> dismounted;
  std::uint32_t fileWrites = 0;

  std::map<Handle, Object> objects;
  Handle nextHandle = FIRST_HANDLE;

  // Console input: bytes given back by the UTF-8 decoder, and the second half of a pair.
  Utf8Input input;

  bool claimNoticeGiven = false;
  std::uint32_t claimPolls = 0;

  bool Off() const { return poweredOff || (board && board->poweredOff()); }

  template <typename Build>
  void Trace(Build build) {
    if (options.trace != nullptr) *options.trace << build() << '\n';
  }

  Handle Add(Object object) {
    const Handle handle = nextHandle++;
    objects.emplace(handle, std::move(object));
    return handle;
  }
  Object* Find(Handle handle, Kind kind) {
    const auto it = objects.find(handle);
    return it == objects.end() || it->second.kind != kind ? nullptr : &it->second;
  }
  void Release(std::map<Handle, Object>::iterator it) {
    if (it->second.kind == Kind::File && it->second.fd >= 0) ::close(it->second.fd);
    objects.erase(it);
  }
  bool SearchOpen() const {
    return std::any_of(objects.begin(), objects.end(),
                       [](const auto& entry) { return entry.second.kind == Kind::Search; });
  }

  const LoadedDevice* LoadedByHandle(std::uint32_t handle) const {
    for (const LoadedDevice& d : state.loadedDevices) {
      if (d.handle == handle) return &d;
    }
    return nullptr;
  }
  const LoadedDevice* LoadedByName(std::u16string_view name) const {
    for (const LoadedDevice& d : state.loadedDevices) {
      if (EqualsIgnoreCase(d.legacyName, name)) return &d;
    }
    return nullptr;
  }

  // A module as the loader finds it: a bare name in "\" and then in "\windows". Empty files do
  // not load.
  bool ModulePresent(std::u16string_view dll) const {
    std::vector<std::u16string> places;
    if (!dll.empty() && dll.front() == u'\\') {
      places.emplace_back(dll);
    } else {
      places.push_back(u"\\" + std::u16string(dll));
      places.push_back(u"\\windows\\" + std::u16string(dll));
    }
    for (const std::u16string& place : places) {
      const auto entry = files.Look(place);
      if (entry && entry->exists && !entry->folder && entry->size > 0) return true;
    }
    return false;
  }

  bool IsHidden(std::u16string_view path) const {
    for (const std::u16string& h : state.hiddenFiles) {
      if (SimFileSystem::SamePath(h, path)) return true;
    }
    return false;
  }
  void DropHidden(std::u16string_view path, bool below) {
    std::erase_if(state.hiddenFiles, [&](const std::u16string& h) {
      return below ? SimFileSystem::IsWithin(h, path) : SimFileSystem::SamePath(h, path);
    });
  }

  bool FileOpen(std::u16string_view path) const {
    for (const auto& [handle, object] : objects) {
      if (object.kind == Kind::File && SimFileSystem::SamePath(object.path, path)) return true;
    }
    return false;
  }

  std::int32_t ReadChar() {
    const std::int32_t unit = input.ReadUnit([this] { return options.console->ReadByte(); });
    return unit < 0 ? CONSOLE_END_OF_INPUT : unit;
  }

  // The board's wait for a claim marker left set: real only for the runner, which says why.
  bool ClaimWait() {
    const std::string stateFile = (dir / "state").string();
    if (!options.realPauses || options.waitNotices == nullptr) {
      if (options.waitNotices != nullptr && !claimNoticeGiven) {
        *options.waitNotices << "the flash claim marker in " << stateFile
                             << " is set (left by an earlier run); the claim is not waited for"
                             << " (pauses are not real) and fails\n";
        options.waitNotices->flush();
      }
      claimNoticeGiven = true;
      return false;
    }
    if (!claimNoticeGiven) {
      *options.waitNotices << "the flash claim marker in " << stateFile
                           << " is set (left by an earlier run); waiting for it to clear: a"
                           << " restart of the device clears it (or set claim_marker=0 there)\n";
      options.waitNotices->flush();
      claimNoticeGiven = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (++claimPolls % CLAIM_REREAD_POLLS == 0) {
      std::string text;
      std::string ignored;
      if (ReadHostFile(dir / "state", &text)) {
        const auto onDisk = DeviceState::Parse(text, &ignored);
        if (onDisk && onDisk->claimMarker == 0) state.claimMarker = 0;
      }
    }
    return true;
  }
};

std::unique_ptr<SimPlatform> SimPlatform::Open(const fs::path& dir, SimOptions options,
                                               std::string* error) {
  const auto fail = [error](const std::string& what) -> std::unique_ptr<SimPlatform> {
    if (error != nullptr) *error = what;
    return nullptr;
  };
  if (options.console == nullptr) return fail("no console for the simulated device");
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return fail(dir.string() + ": no device folder here (make one with init)");
  }

  const fs::path registryFile = dir / "registry.reg";
  std::string text;
  std::string why;
  if (!ReadHostFile(registryFile, &text)) {
    return fail(registryFile.string() + ": missing or unreadable; not a device folder?");
  }
  auto registry = SimRegistry::Load(text, &why);
  if (!registry) return fail(registryFile.string() + " " + why);

  const fs::path filesFolder = dir / "files";
  if (!fs::is_directory(filesFolder, ec)) {
    return fail(filesFolder.string() + (fs::exists(filesFolder, ec)
                                            ? ": not a folder; the device's file system must be one"
                                            : ": the device's file system folder is missing"));
  }

  const fs::path stateFile = dir / "state";
  if (!ReadHostFile(stateFile, &text)) {
    return fail(stateFile.string() + ": missing or unreadable; not a device folder?");
  }
  auto state = DeviceState::Parse(text, &why);
  if (!state) return fail(stateFile.string() + " " + why);

  auto impl =
      std::make_unique<Impl>(dir, std::move(options), std::move(*registry), std::move(*state));
  const std::uint64_t chipBytes = impl->state.geometry.ChipBytes();
  for (std::uint32_t n = 1; n <= 2; ++n) {
    const fs::path chipFile = dir / ("nor" + std::to_string(n) + ".bin");
    const fs::file_status status = fs::status(chipFile, ec);
    if (!fs::is_regular_file(status)) {
      return fail(chipFile.string() + (fs::exists(status)
                                           ? ": not a regular file; a chip is a file of raw bytes"
                                           : ": the chip file is missing"));
    }
    const std::uint64_t size = fs::file_size(chipFile, ec);
    if (ec || size != chipBytes) {
      return fail(chipFile.string() + ": " + std::to_string(size) + " bytes, but the geometry in " +
                  stateFile.string() + " needs " + std::to_string(chipBytes) +
                  " (block_size * block_count)");
    }
    impl->chips[n - 1] = MappedChip::Map(chipFile, chipBytes, &why);
    if (!impl->chips[n - 1]) return fail(why);
  }

  Impl* self = impl.get();
  impl->board =
      std::make_unique<FlashBoard>(impl->state, impl->chips[0]->bytes(), impl->chips[1]->bytes(),
                                   FaultSet(impl->options.faults));
  impl->board->claimWait = [self] { return self->ClaimWait(); };
  impl->board->onPowerLoss = [self] { self->poweredOff = true; };
  impl->board->onNandFormatted = [self] {
    // The NAND file system is gone; its mount point stays.
    self->files.EmptyFolder(NAND_FOLDER);  // nothing to tell the driver if this fails
    self->DropHidden(NAND_FOLDER, true);
  };
  impl->restartsAtOpen = impl->state.restarts;
  impl->registryAtOpen = impl->registry.Save();
  impl->stateAtOpen = impl->state.Serialize();
  return std::unique_ptr<SimPlatform>(new SimPlatform(std::move(impl)));
}

SimPlatform::SimPlatform(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SimPlatform::~SimPlatform() {
  for (auto& [handle, object] : impl_->objects) {
    if (object.kind == Kind::File && object.fd >= 0) ::close(object.fd);
  }
}

bool SimPlatform::Save(std::string* error) {
  Impl& s = *impl_;
  const bool restarted = s.Off() || s.state.restarts > s.restartsAtOpen || s.rebootRequested;
  if (restarted && !s.restartApplied) {
    // The device as it comes up again: what was on flash, files and registry at the cut stays.
    s.state.Restart();
    if (s.Off()) ++s.state.powerLosses;
    s.restartApplied = true;
  }
  const std::string registryText = s.registry.Save();
  if (registryText != s.registryAtOpen &&
      !ReplaceHostFile(s.dir / "registry.reg", registryText, error)) {
    return false;
  }
  const std::string stateText = s.state.Serialize();
  if (stateText != s.stateAtOpen && !ReplaceHostFile(s.dir / "state", stateText, error)) {
    return false;
  }
  for (auto& chip : s.chips) {
    if (!chip->Sync()) {
      if (error != nullptr) *error = "cannot write the chips back to " + s.dir.string();
      return false;
    }
  }
  return true;
}

// --- Registry ---

RegStatus SimPlatform::OpenRegistryKey(RegKey root, std::u16string_view path, RegKey* key) {
  Impl& s = *impl_;
  const RegStatus status = s.Off() ? POWERED_OFF_STATUS : s.registry.OpenKey(root, path, key);
  s.Trace([&] {
    return "OpenRegistryKey(" + Join({Hex(root), Quote(path)}) + ") = " + Dec(status) +
           (status == REG_SUCCESS && key != nullptr ? ", key " + Dec(*key) : "");
  });
  return status;
}

RegStatus SimPlatform::CreateRegistryKey(RegKey parent, std::u16string_view subkey, RegKey* key) {
  Impl& s = *impl_;
  const RegStatus status = s.Off() ? POWERED_OFF_STATUS : s.registry.CreateKey(parent, subkey, key);
  s.Trace([&] {
    return "CreateRegistryKey(" + Join({Dec(parent), Quote(subkey)}) + ") = " + Dec(status) +
           (status == REG_SUCCESS && key != nullptr ? ", key " + Dec(*key) : "");
  });
  return status;
}

RegStatus SimPlatform::QueryRegistryValue(RegKey key, std::u16string_view name, std::uint32_t* type,
                                          void* data, std::uint32_t* byteCount) {
  Impl& s = *impl_;
  const std::uint32_t capacity = byteCount != nullptr ? *byteCount : 0;
  const RegStatus status =
      s.Off() ? POWERED_OFF_STATUS : s.registry.QueryValue(key, name, type, data, byteCount);
  s.Trace([&] {
    std::string out = "QueryRegistryValue(" + Join({Dec(key), Quote(name), Bytes(data, capacity)}) +
                      ") = " + Dec(status);
    if (status == REG_SUCCESS) {
      if (type != nullptr) out += ", type " + Dec(*type);
      if (byteCount != nullptr) out += ", " + Dec(*byteCount) + " bytes";
    }
    return out;
  });
  return status;
}

RegStatus SimPlatform::SetRegistryValue(RegKey key, std::u16string_view name, std::uint32_t type,
                                        const void* data, std::uint32_t byteCount) {
  Impl& s = *impl_;
  const RegStatus status =
      s.Off() ? POWERED_OFF_STATUS : s.registry.SetValue(key, name, type, data, byteCount);
  s.Trace([&] {
    return "SetRegistryValue(" +
           Join({Dec(key), Quote(name), Dec(type), Bytes(data, byteCount), Dec(byteCount)}) +
           ") = " + Dec(status);
  });
  return status;
}

RegStatus SimPlatform::EnumerateRegistryValue(RegKey key, std::uint32_t index, char16_t* name,
                                              std::uint32_t* nameChars, std::uint32_t* type,
                                              void* data, std::uint32_t* byteCount) {
  Impl& s = *impl_;
  const std::uint32_t nameCapacity = nameChars != nullptr ? *nameChars : 0;
  const std::uint32_t capacity = byteCount != nullptr ? *byteCount : 0;
  const RegStatus status =
      s.Off() ? POWERED_OFF_STATUS
              : s.registry.EnumValue(key, index, name, nameChars, type, data, byteCount);
  s.Trace([&] {
    std::string out =
        "EnumerateRegistryValue(" +
        Join({Dec(key), Dec(index), name == nullptr ? "null" : "[" + Dec(nameCapacity) + " chars]",
              Bytes(data, capacity)}) +
        ") = " + Dec(status);
    if (status == REG_SUCCESS) {
      if (name != nullptr && nameChars != nullptr) {
        out += ", " + Quote(TerminatedText(name, nameCapacity));
      }
      if (type != nullptr) out += ", type " + Dec(*type);
      if (byteCount != nullptr) out += ", " + Dec(*byteCount) + " bytes";
    }
    return out;
  });
  return status;
}

RegStatus SimPlatform::DeleteRegistryKey(RegKey parent, std::u16string_view subkey) {
  Impl& s = *impl_;
  const RegStatus status = s.Off() ? POWERED_OFF_STATUS : s.registry.DeleteKey(parent, subkey);
  s.Trace([&] {
    return "DeleteRegistryKey(" + Join({Dec(parent), Quote(subkey)}) + ") = " + Dec(status);
  });
  return status;
}

RegStatus SimPlatform::FlushRegistryKey(RegKey key) {
  Impl& s = *impl_;
  const RegStatus status = s.Off() ? POWERED_OFF_STATUS : s.registry.FlushKey(key);
  s.Trace([&] { return "FlushRegistryKey(" + Dec(key) + ") = " + Dec(status); });
  return status;
}

RegStatus SimPlatform::CloseRegistryKey(RegKey key) {
  Impl& s = *impl_;
  const RegStatus status = s.Off() ? POWERED_OFF_STATUS : s.registry.CloseKey(key);
  s.Trace([&] { return "CloseRegistryKey(" + Dec(key) + ") = " + Dec(status); });
  return status;
}

// --- Device manager ---

namespace {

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

}  // namespace

Handle SimPlatform::BeginDeviceSearch(std::uint32_t kind, std::u16string_view pattern,
                                      DeviceInfoRecord* record) {
  Impl& s = *impl_;
  Handle search = 0;
  // One walk at a time, and only the caller ends one: a walk left open is refused here, so a
  // caller that leaks a search finds no device on its next walk.
  const bool searchOpen = s.SearchOpen();
  if (!s.Off() && !searchOpen) {
    if (GoodRecord(record) && kind == DEVICE_SEARCH_BY_NAME) {
      Object walk;
      walk.kind = Kind::Search;
      for (const LoadedDevice& device : s.state.loadedDevices) {
        std::u16string_view name = device.legacyName;
        if (!name.empty() && name.back() == u':') name.remove_suffix(1);
        if (GlobMatch(pattern, name)) walk.found.push_back(device);
      }
      if (!walk.found.empty()) {
        FillRecord(record, walk.found[0]);
        walk.next = 1;
        search = s.Add(std::move(walk));
      }
    }
  }
  s.Trace([&] {
    return "BeginDeviceSearch(" +
           Join({Dec(kind), Quote(pattern), Bytes(record, record != nullptr ? record->size : 0)}) +
           ") = " + Dec(search) +
           (search != 0 ? ", " + Quote(TerminatedText(record->legacyName, 6)) : "") +
           (searchOpen ? " (a search is still open)" : "");
  });
  return search;
}

std::int32_t SimPlatform::NextDeviceInSearch(Handle search, DeviceInfoRecord* record) {
  Impl& s = *impl_;
  std::int32_t result = 0;
  const auto it = s.objects.find(search);
  if (!s.Off() && it != s.objects.end() && it->second.kind == Kind::Search && GoodRecord(record)) {
    Object& walk = it->second;
    if (walk.next < walk.found.size()) {
      FillRecord(record, walk.found[walk.next++]);
      result = 1;
    }
  }
  s.Trace([&] {
    return "NextDeviceInSearch(" +
           Join({Dec(search), Bytes(record, record != nullptr ? record->size : 0)}) +
           ") = " + Dec(result) +
           (result != 0 ? ", " + Quote(TerminatedText(record->legacyName, 6)) : "");
  });
  return result;
}

std::int32_t SimPlatform::EndDeviceSearch(Handle search) {
  Impl& s = *impl_;
  std::int32_t result = 0;
  const auto it = s.objects.find(search);
  if (!s.Off() && it != s.objects.end() && it->second.kind == Kind::Search) {
    s.Release(it);
    result = 1;
  }
  s.Trace([&] { return "EndDeviceSearch(" + Dec(search) + ") = " + Dec(result); });
  return result;
}

std::int32_t SimPlatform::UnloadDeviceDriver(std::uint32_t device) {
  Impl& s = *impl_;
  std::int32_t result = 0;
  if (!s.Off()) {
    result = std::erase_if(s.state.loadedDevices,
                           [device](const LoadedDevice& d) { return d.handle == device; }) > 0
                 ? 1
                 : 0;
  }
  s.Trace([&] { return "UnloadDeviceDriver(" + Dec(device) + ") = " + Dec(result); });
  return result;
}

std::uint32_t SimPlatform::LoadDeviceDriver(std::u16string_view keyPath, std::uint32_t parameter) {
  Impl& s = *impl_;
  std::uint32_t handle = 0;
  std::u16string legacyName;
  const auto load = [&]() -> std::uint32_t {
    if (s.Off() || s.registry.FindKey(keyPath) == nullptr) return 0;
    const auto dll = DecodeText(s.registry.FindValue(keyPath, u"Dll"));
    const auto prefix = DecodeText(s.registry.FindValue(keyPath, u"Prefix"));
    if (!dll || dll->empty() || !prefix || !ValidPrefix(*prefix)) return 0;
    // Without an "Index" the device takes index 1; a legacy name has room for one digit.
    std::uint32_t index = 1;
    if (const RegistryValue* value = s.registry.FindValue(keyPath, u"Index")) {
      if (value->type != REG_TYPE_NUMBER || value->data.size() != 4) return 0;
      index = value->data[0] | value->data[1] << 8 | value->data[2] << 16 |
              static_cast<std::uint32_t>(value->data[3]) << 24;
    }
    if (index > 9) return 0;
    legacyName = *prefix + static_cast<char16_t>(u'0' + index) + u':';
    if (s.LoadedByName(legacyName) != nullptr) return 0;
    if (!s.ModulePresent(*dll)) return 0;
    // The flash driver imports the shared-lock library and cannot start without it.
    if (EqualsIgnoreCase(*prefix, NOR_PREFIX) && !s.ModulePresent(FLASH_LOCK_LIBRARY)) return 0;
    // The state file can be edited: never hand out a handle that a loaded device holds.
    for (const LoadedDevice& d : s.state.loadedDevices) {
      if (d.handle >= s.state.nextDeviceHandle) s.state.nextDeviceHandle = d.handle + 1;
    }
    if (s.state.nextDeviceHandle == 0) s.state.nextDeviceHandle = 1;
    LoadedDevice device;
    device.legacyName = legacyName;
    device.handle = s.state.nextDeviceHandle++;
    device.keyPath = std::u16string(keyPath);
    device.index = index;
    device.prefix = *prefix;
    s.state.loadedDevices.push_back(device);
    return device.handle;
  };
  handle = load();
  s.Trace([&] {
    return "LoadDeviceDriver(" + Join({Quote(keyPath), Dec(parameter)}) + ") = " + Dec(handle) +
           (handle != 0 ? ", " + Quote(legacyName) : "");
  });
  return handle;
}

// --- Storage manager ---

Handle SimPlatform::OpenStorageStore(std::u16string_view name) {
  Impl& s = *impl_;
  Handle handle = INVALID_HANDLE;
  if (!s.Off()) {
    for (const std::u16string& store : s.state.stores) {
      if (EqualsIgnoreCase(store, name)) {
        Object object;
        object.kind = Kind::Store;
        object.store = store;
        handle = s.Add(std::move(object));
        break;
      }
    }
  }
  s.Trace([&] { return "OpenStorageStore(" + Quote(name) + ") = " + Dec(handle); });
  return handle;
}

std::int32_t SimPlatform::DismountStorageStore(Handle store) {
  Impl& s = *impl_;
  std::int32_t result = 0;
  if (Object* object = s.Off() ? nullptr : s.Find(store, Kind::Store)) {
    if (!storeDismounted(object->store)) {
      s.dismounted.push_back(object->store);
      if (EqualsIgnoreCase(object->store, NAND_STORE)) s.files.SetAvailable(NAND_FOLDER, false);
      result = 1;
    }
  }
  s.Trace([&] { return "DismountStorageStore(" + Dec(store) + ") = " + Dec(result); });
  return result;
}

// --- Files and stream devices ---

Handle SimPlatform::OpenFileOrDevice(std::u16string_view name, std::uint32_t access,
                                     std::uint32_t share, std::uint32_t creation,
                                     std::uint32_t attributes) {
  Impl& s = *impl_;
  const auto open = [&]() -> Handle {
    if (s.Off()) return INVALID_HANDLE;
    if (IsDeviceName(name)) {
      const LoadedDevice* device = s.LoadedByName(name);
      if (device == nullptr || creation != CREATION_OPEN_EXISTING) return INVALID_HANDLE;
      Object object;
      object.kind = Kind::Device;
      object.device = device->handle;
      if (EqualsIgnoreCase(device->prefix, NOR_PREFIX)) object.chip = device->index == 1 ? 1 : 2;
      return s.Add(std::move(object));
    }
    if (creation != CREATION_ALWAYS && creation != CREATION_OPEN_EXISTING) return INVALID_HANDLE;
    const auto names = SimFileSystem::SplitPath(name);
    if (!names) return INVALID_HANDLE;
    const std::u16string path = SimFileSystem::JoinPath(*names);
    // No sharing: a file open without sharing cannot be opened again until it is closed.
    for (const auto& [handle, other] : s.objects) {
      if (other.kind == Kind::File && SimFileSystem::SamePath(other.path, path) &&
          (share == SHARE_NONE || other.share == SHARE_NONE)) {
        return INVALID_HANDLE;
      }
    }
    const bool create = creation == CREATION_ALWAYS;
    const int fd =
        s.files.OpenFile(path, create, (access & ACCESS_READ) != 0, (access & ACCESS_WRITE) != 0);
    if (fd < 0) return INVALID_HANDLE;
    // Replacing a file keeps its hidden attribute; creating one hidden records it.
    if (create && (attributes & ATTRIBUTE_HIDDEN) != 0 && !s.IsHidden(path)) {
      s.state.hiddenFiles.push_back(path);
    }
    Object object;
    object.kind = Kind::File;
    object.fd = fd;
    object.path = path;
    object.canWrite = (access & ACCESS_WRITE) != 0;
    object.share = share;
    return s.Add(std::move(object));
  };
  const Handle handle = open();
  s.Trace([&] {
    return "OpenFileOrDevice(" +
           Join({Quote(name), Hex(access), Dec(share), Dec(creation), Dec(attributes)}) +
           ") = " + Dec(handle);
  });
  return handle;
}

std::int32_t SimPlatform::WriteToFile(Handle file, const void* bytes, std::uint32_t count,
                                      std::uint32_t* written) {
  Impl& s = *impl_;
  std::uint32_t done = 0;
  const auto write = [&]() -> std::int32_t {
    if (s.Off()) return 0;
    if (const auto limit = s.board->faults().PowerAfterFileWrites()) {
      if (s.fileWrites >= *limit) {
        // The power fails during this write: none of it reaches the file.
        s.board->CutPower();
        s.poweredOff = true;
        return 0;
      }
    }
    ++s.fileWrites;
    Object* object = s.Find(file, Kind::File);
    if (object == nullptr || !object->canWrite || (bytes == nullptr && count > 0)) return 0;
    if (!s.files.Available(object->path)) return 0;  // its store is gone
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    while (done < count) {
      const ssize_t n = ::write(object->fd, data + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      done += static_cast<std::uint32_t>(n);
    }
    return 1;
  };
  const std::int32_t result = write();
  if (written != nullptr) *written = done;
  s.Trace([&] {
    return "WriteToFile(" + Join({Dec(file), Bytes(bytes, count), Dec(count)}) +
           ") = " + Dec(result) + ", written " + Dec(done);
  });
  return result;
}

std::int32_t SimPlatform::RemoveFile(std::u16string_view path) {
  Impl& s = *impl_;
  std::int32_t result = 0;
  if (!s.Off()) {
    const auto names = SimFileSystem::SplitPath(path);
    if (names) {
      const std::u16string normal = SimFileSystem::JoinPath(*names);
      // An open file cannot be deleted.
      if (!s.FileOpen(normal) && s.files.RemoveFile(normal)) {
        s.DropHidden(normal, false);
        result = 1;
      }
    }
  }
  s.Trace([&] { return "RemoveFile(" + Quote(path) + ") = " + Dec(result); });
  return result;
}

std::int32_t SimPlatform::CloseObject(Handle object) {
  Impl& s = *impl_;
  std::int32_t result = 0;
  if (!s.Off()) {
    const auto it = s.objects.find(object);
    // A search is ended with EndDeviceSearch, as on the device.
    if (it != s.objects.end() && it->second.kind != Kind::Search) {
      s.Release(it);
      result = 1;
    }
  }
  s.Trace([&] { return "CloseObject(" + Dec(object) + ") = " + Dec(result); });
  return result;
}

std::int32_t SimPlatform::ControlDevice(Handle device, std::uint32_t code, const void* in,
                                        std::uint32_t inSize, void* out, std::uint32_t outSize,
                                        std::uint32_t* returned) {
  Impl& s = *impl_;
  std::uint32_t bytesReturned = 0;
  const auto control = [&]() -> std::int32_t {
    if (s.Off()) return 0;
    const Object* object = s.Find(device, Kind::Device);
    // A plain stream driver serves no control request, and an unloaded one none at all.
    if (object == nullptr || object->chip == 0 || s.LoadedByHandle(object->device) == nullptr) {
      return 0;
    }
    const std::int32_t result = s.board->Control(object->chip, code, in, inSize, out, outSize);
    if (result != 0) {
      switch (code) {
        case GET_SECTOR_SIZE:
        case GET_BLOCK_SIZE:
        case GET_BLOCK_COUNT:
          bytesReturned = 4;
          break;
        case READ_SECTOR:
          bytesReturned = s.state.geometry.sectorSize;
          break;
        default:
          break;
      }
    }
    return result;
  };
  const std::int32_t result = control();
  if (returned != nullptr) *returned = bytesReturned;
  s.Trace([&] {
    return "ControlDevice(" +
           Join({Dec(device), Dec(code), Buffer(in), Dec(inSize), Buffer(out), Dec(outSize)}) +
           ") = " + Dec(result);
  });
  return result;
}

// --- Console ---

void SimPlatform::ConsolePrint(std::u16string_view text) {
  Impl& s = *impl_;
  if (!s.Off()) s.options.console->Write(Utf16ToUtf8(text));
  s.Trace([&] { return "ConsolePrint(" + Quote(text) + ")"; });
}

void SimPlatform::ConsolePrint(std::string_view text) {
  Impl& s = *impl_;
  const std::string utf8 = Latin1ToUtf8(text);
  if (!s.Off()) s.options.console->Write(utf8);
  s.Trace([&] { return "ConsolePrint(8-bit " + Quote(utf8) + ")"; });
}

std::int32_t SimPlatform::ConsoleReadChar() {
  Impl& s = *impl_;
  const std::int32_t c = s.Off() ? CONSOLE_END_OF_INPUT : s.ReadChar();
  s.Trace([&] { return "ConsoleReadChar() = " + Dec(c); });
  return c;
}

// --- Processes and time ---

std::int32_t SimPlatform::StartProgram(std::u16string_view path, std::u16string_view commandLine,
                                       std::uint32_t creationFlags, Handle* process) {
  Impl& s = *impl_;
  Handle handle = 0;
  if (!s.Off() && process != nullptr) {
    const auto entry = s.files.Look(path);
    if (entry && entry->exists && !entry->folder) {
      Object object;
      object.kind = Kind::Process;
      if (SimFileSystem::SamePath(path, REBOOT_PROGRAM)) {
        ++s.state.rebootRequests;
        s.rebootRequested = true;
        object.runningPolls = REBOOT_RUNNING_POLLS;
      }
      handle = s.Add(std::move(object));
      *process = handle;
    }
  }
  const std::int32_t result = handle != 0 ? 1 : 0;
  s.Trace([&] {
    return "StartProgram(" + Join({Quote(path), Quote(commandLine), Hex(creationFlags)}) +
           ") = " + Dec(result) + (handle != 0 ? ", process " + Dec(handle) : "");
  });
  return result;
}

std::int32_t SimPlatform::QueryExitCode(Handle process, std::uint32_t* exitCode) {
  Impl& s = *impl_;
  std::int32_t result = 0;
  std::uint32_t code = 0;
  if (Object* object = s.Off() ? nullptr : s.Find(process, Kind::Process)) {
    if (exitCode != nullptr) {
      if (object->runningPolls > 0) {
        --object->runningPolls;
        code = EXIT_CODE_STILL_ACTIVE;
      }
      *exitCode = code;
      result = 1;
    }
  }
  s.Trace([&] {
    return "QueryExitCode(" + Dec(process) + ") = " + Dec(result) +
           (result != 0 ? ", exit code " + Dec(code) : "");
  });
  return result;
}

void SimPlatform::Pause(std::uint32_t milliseconds) {
  Impl& s = *impl_;
  if (!s.Off()) {
    s.pauses.push_back(milliseconds);
    if (s.options.realPauses) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  s.Trace([&] { return "Pause(" + Dec(milliseconds) + ")"; });
}

// --- What tests and the runner look at ---

SimRegistry& SimPlatform::registry() { return impl_->registry; }
DeviceState& SimPlatform::state() { return impl_->state; }
std::span<std::uint8_t> SimPlatform::chip(std::uint32_t number) {
  if (number < 1 || number > 2) return {};
  return impl_->chips[number - 1]->bytes();
}
const fs::path& SimPlatform::folder() const { return impl_->dir; }
bool SimPlatform::poweredOff() const { return impl_->Off(); }
std::uint32_t SimPlatform::OpenHandleCount() const {
  return static_cast<std::uint32_t>(impl_->objects.size());
}
const std::vector<std::uint32_t>& SimPlatform::pauses() const { return impl_->pauses; }
bool SimPlatform::rebootRequested() const { return impl_->rebootRequested; }
bool SimPlatform::restartRequested() const { return impl_->state.restarts > impl_->restartsAtOpen; }
bool SimPlatform::storeDismounted(std::u16string_view name) const {
  for (const std::u16string& store : impl_->dismounted) {
    if (EqualsIgnoreCase(store, name)) return true;
  }
  return false;
}

}  // namespace fw::sim
