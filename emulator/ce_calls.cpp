// The CE calls over the simulated device's Platform: the device backend's calls turned around.
#include "emulator/ce_calls.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "emulator/ce6_exports.h"
#include "platform/host/text.h"
#include "platform/resource_name.h"

namespace fw::emulator {
namespace {

constexpr std::uint32_t GUEST_INVALID_HANDLE = 0xFFFFFFFFu;  // INVALID_HANDLE_VALUE
constexpr std::uint32_t PROCESS_INFORMATION_SIZE = 16;
constexpr std::uint32_t ERROR_INVALID_PARAMETER_STATUS = 87;

// A registry status, a count or a handle as r0.
CallOutcome Answer(std::int64_t value) {
  return CallOutcome::Return(static_cast<std::uint32_t>(value));
}
CallOutcome Bool(bool ok) { return CallOutcome::Return(ok ? 1 : 0); }

// Binders for the calls whose one argument goes to the platform as it stands (a handle, a key, a
// device number): the answer back as a status, or as a BOOL.
template <typename Result, typename Word>
ImportHandler PassStatus(sim::SimPlatform& p, Result (Platform::*method)(Word)) {
  return [&p, method](GuestCall& call) {
    return Answer((p.*method)(static_cast<Word>(RegisterArg(call, 0))));
  };
}
template <typename Result, typename Word>
ImportHandler PassBool(sim::SimPlatform& p, Result (Platform::*method)(Word)) {
  return [&p, method](GuestCall& call) {
    return Bool((p.*method)(static_cast<Word>(RegisterArg(call, 0))) != 0);
  };
}

// RegOpenKeyExW and RegCreateKeyExW: a key, a path under it, and the place (argument outIndex)
// that takes the key the platform gives.
CallOutcome KeyCall(GuestCall& call, std::string_view pathWhat, std::size_t outIndex,
                    std::string_view place,
                    const std::function<RegStatus(RegKey, TextView, RegKey*)>& platformCall) {
  GuestArgs r(call);
  const std::uint32_t root = r.Arg(0);
  const std::u16string path = r.Wide(r.Arg(1), pathWhat);
  const std::uint32_t out = r.Arg(outIndex);
  r.Word(out, place, Null::Refused);
  if (!r.ok()) return r.Fault();
  RegKey key = 0;
  const RegStatus status = platformCall(root, TextView(path), &key);
  if (status == REG_SUCCESS) r.Put(out, static_cast<std::uint32_t>(key), place, Null::Refused);
  return r.ok() ? Answer(status) : r.Fault();
}

// The device manager's record, copied in and out whole: the guest's layout is the interface's.
FW_STATIC_ASSERT(sizeof(DeviceInfoRecord) == DEVICE_INFO_RECORD_SIZE, "the device's record");
class GuestRecord {
 public:
  GuestRecord(GuestArgs& args, std::uint32_t address)
      : bytes_(args.InOut(address, DEVICE_INFO_RECORD_SIZE, "a device record", Null::Refused)) {
    if (bytes_ != nullptr) std::memcpy(&record_, bytes_, sizeof record_);
  }
  DeviceInfoRecord* get() { return &record_; }
  void Back() {
    if (bytes_ != nullptr) std::memcpy(bytes_, &record_, sizeof record_);
  }

 private:
  std::uint8_t* bytes_;
  DeviceInfoRecord record_{};
};

// Store names are 8-bit text; each byte widens to the character of that number.
std::u16string Widen8(std::string_view text) {
  std::u16string wide;
  for (const char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

// A control request as messages name it: "a sector read (request 260)".
std::string RequestName(std::uint32_t code) {
  const sim::NorRequest* request = sim::FindNorRequest(code);
  return (request != nullptr ? std::string(request->name) : std::string("a control request")) +
         " (request " + std::to_string(code) + ")";
}

// CreateFile's last error for each refusal of a file, by the device's error codes; a refusal
// with no row sets none.
constexpr struct {
  sim::OpenRefusal refusal;
  std::uint32_t error;
} OPEN_ERRORS[] = {
    {sim::OpenRefusal::BadCreation, 87},  // ERROR_INVALID_PARAMETER
    {sim::OpenRefusal::BadPath, 123},     // ERROR_INVALID_NAME
    {sim::OpenRefusal::TooManyOpen, 4},   // ERROR_TOO_MANY_OPEN_FILES
    {sim::OpenRefusal::Sharing, 32},      // ERROR_SHARING_VIOLATION
    {sim::OpenRefusal::StoreFull, 112},   // ERROR_DISK_FULL
    {sim::OpenRefusal::NotFound, 2},      // ERROR_FILE_NOT_FOUND
    {sim::OpenRefusal::CannotOpen, 3},    // ERROR_PATH_NOT_FOUND
};

// MAKEINTRESOURCE's numbers sit below 0x10000; anything else points at a name.
constexpr std::uint32_t FIRST_NAME_ADDRESS = 0x10000;

}  // namespace

CallOutcome CeCalls::HandleAnswer(std::int64_t handle, std::string_view kind) {
  if (handle == INVALID_HANDLE) return CallOutcome::Return(GUEST_INVALID_HANDLE);
  if (handle < 0 || handle > 0xFFFFFFFFll) {
    return CallOutcome::Unsupported("the simulated device gave a " + std::string(kind) +
                                    " handle wider than 32 bits");
  }
  return CallOutcome::Return(static_cast<std::uint32_t>(handle));
}

const GuestResource* CeCalls::ResourceAt(std::uint32_t entry) const {
  for (const GuestResource& resource : module_.resources) {
    if (resource.entryAddress == entry) return &resource;
  }
  return nullptr;
}

CallOutcome CeCalls::FindResourceW(GuestCall& call) {
  GuestArgs r(call);
  const auto [module, name, type] = r.Words<3>();
  // Texts the queries view, kept for the whole call.
  std::u16string nameText;
  std::u16string typeText;
  if (name >= FIRST_NAME_ADDRESS) nameText = r.Wide(name, "a resource name");
  if (type >= FIRST_NAME_ADDRESS) typeText = r.Wide(type, "a resource type");
  if (!r.ok()) return r.Fault();
  const ResourceQuery nameQuery =
      name < FIRST_NAME_ADDRESS ? ResourceQuery::Number(name) : ResourceQuery::Text(nameText);
  const ResourceQuery typeQuery =
      type < FIRST_NAME_ADDRESS ? ResourceQuery::Number(type) : ResourceQuery::Text(typeText);
  // Only the program's own module holds resources; NULL is no module on the device. Resources are
  // filed under numbers here.
  if (module != module_.base) return CallOutcome::Return(0);
  for (const GuestResource& resource : module_.resources) {
    if (nameQuery.Matches(false, resource.id, TextView()) &&
        typeQuery.Matches(resource.typeNamed, resource.typeId, resource.typeName)) {
      return CallOutcome::Return(resource.entryAddress);
    }
  }
  return CallOutcome::Return(0);
}

void CeCalls::AddTo(ImportTable& table, const std::string& storeLibrary) {
  sim::SimPlatform& p = platform_;
  const auto add = [&](std::string_view name, ImportHandler handler,
                       const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    table.Add(CORE_LIBRARY, name, std::move(handler), file, line);
  };

  // --- Registry: keys go both ways as they stand (HKEY_LOCAL_MACHINE is 0x80000002 on CE) ---
  add("RegOpenKeyExW", [&p](GuestCall& call) {
    return KeyCall(call, "a key path", 4, "the opened key's place",
                   [&p](RegKey root, TextView path, RegKey* key) {
                     return p.OpenRegistryKey(root, path, key);
                   });
  });
  // The disposition (created or opened) is not something the platform tells; the device program
  // passes none it reads, and it is left as the program set it.
  add("RegCreateKeyExW", [&p](GuestCall& call) {
    return KeyCall(call, "a subkey", 7, "the created key's place",
                   [&p](RegKey parent, TextView subkey, RegKey* key) {
                     return p.CreateRegistryKey(parent, subkey, key);
                   });
  });
  add("RegQueryValueExW", [&p](GuestCall& call) {
    GuestArgs r(call);
    const auto [key, nameAt, reserved, typeAt, dataAt, countAt] = r.Words<6>();
    const std::u16string name = r.Wide(nameAt, "a value name", Null::None);
    std::uint32_t type = r.Word(typeAt, "the value type's place", Null::None);
    std::uint32_t count = r.Word(countAt, "the value size's place", Null::None);
    if (countAt == 0 && r.ok()) return Answer(ERROR_INVALID_PARAMETER_STATUS);
    std::uint8_t* data = r.Out(dataAt, count, "a value buffer", Null::None);
    if (!r.ok()) return r.Fault();
    const RegStatus status =
        p.QueryRegistryValue(key, TextView(name), typeAt != 0 ? &type : nullptr, data, &count);
    r.Put(typeAt, type, "the value type's place", Null::None);
    r.Put(countAt, count, "the value size's place", Null::None);
    return r.ok() ? Answer(status) : r.Fault();
  });
  add("RegSetValueExW", [&p](GuestCall& call) {
    GuestArgs r(call);
    const auto [key, nameAt, reserved, type, dataAt, size] = r.Words<6>();
    const std::u16string name = r.Wide(nameAt, "a value name", Null::None);
    const std::uint8_t* data = r.In(dataAt, size, "a value", Null::Refused);
    if (!r.ok()) return r.Fault();
    return Answer(p.SetRegistryValue(key, TextView(name), type, data, size));
  });
  add("RegEnumValueW", [&p](GuestCall& call) {
    GuestArgs r(call);
    const auto [key, index, nameAt, charsAt, reserved, typeAt, dataAt, countAt] = r.Words<8>();
    // The reference page lets none of the name, its room or the size be NULL here.
    if (nameAt == 0 || charsAt == 0 || countAt == 0) r.Fail("no room for the value's name or size");
    std::uint32_t chars = r.Word(charsAt, "the name room's place", Null::Refused);
    std::uint32_t type = r.Word(typeAt, "the value type's place", Null::None);
    std::uint32_t count = r.Word(countAt, "the value size's place", Null::Refused);
    if (chars > MAX_TEXT_UNITS + 1) r.Fail("room for a name longer than any the device takes");
    const std::size_t nameSize = std::size_t{chars} * 2;
    std::uint8_t* nameBytes =
        r.InOut(nameAt, static_cast<std::uint32_t>(nameSize), "a name buffer", Null::Refused);
    std::uint8_t* data = r.Out(dataAt, count, "a value buffer", Null::None);
    if (!r.ok()) return r.Fault();
    // The name goes through a buffer of ours: the guest's need not be aligned for the host.
    std::vector<char16_t> name(std::size_t{chars} + 1, u'\0');
    std::copy_n(nameBytes, nameSize, reinterpret_cast<std::uint8_t*>(name.data()));
    const RegStatus status = p.EnumerateRegistryValue(key, index, name.data(), &chars,
                                                      typeAt != 0 ? &type : nullptr, data, &count);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(name.data()), nameSize, nameBytes);
    r.Put(charsAt, chars, "the name room's place", Null::Refused);
    r.Put(typeAt, type, "the value type's place", Null::None);
    r.Put(countAt, count, "the value size's place", Null::None);
    return r.ok() ? Answer(status) : r.Fault();
  });
  add("RegDeleteKeyW", [&p](GuestCall& call) {
    GuestArgs r(call);
    const std::uint32_t parent = r.Arg(0);
    const std::u16string subkey = r.Wide(r.Arg(1), "a subkey");
    if (!r.ok()) return r.Fault();
    return Answer(p.DeleteRegistryKey(parent, TextView(subkey)));
  });
  add("RegFlushKey", PassStatus(p, &Platform::FlushRegistryKey));
  add("RegCloseKey", PassStatus(p, &Platform::CloseRegistryKey));

  // --- Device manager ---
  add("FindFirstDevice", [&p](GuestCall& call) {
    GuestArgs r(call);
    const std::uint32_t kind = r.Arg(0);
    const std::u16string pattern = r.Wide(r.Arg(1), "a search pattern");
    GuestRecord record(r, r.Arg(2));
    if (!r.ok()) return r.Fault();
    const Handle search = p.BeginDeviceSearch(kind, TextView(pattern), record.get());
    record.Back();
    if (search == 0) return CallOutcome::Return(GUEST_INVALID_HANDLE);
    return HandleAnswer(search, "search");
  });
  add("FindNextDevice", [&p](GuestCall& call) {
    GuestArgs r(call);
    const std::uint32_t search = r.Arg(0);
    GuestRecord record(r, r.Arg(1));
    if (!r.ok()) return r.Fault();
    const std::int32_t found = p.NextDeviceInSearch(search, record.get());
    record.Back();
    return Bool(found != 0);
  });
  add("FindClose", PassBool(p, &Platform::EndDeviceSearch));
  add("DeactivateDevice", PassBool(p, &Platform::UnloadDeviceDriver));
  add("ActivateDeviceEx", [&p](GuestCall& call) {
    GuestArgs r(call);
    const auto [keyAt, entries, entryCount, parameter] = r.Words<4>();
    const std::u16string key = r.Wide(keyAt, "a driver key");
    if (!r.ok()) return r.Fault();
    if (entries != 0 || entryCount != 0) {
      return CallOutcome::Unsupported(
          "ActivateDeviceEx was passed registry entries to add, which the runner does not answer");
    }
    return CallOutcome::Return(p.LoadDeviceDriver(TextView(key), parameter));
  });

  // --- Files and stream devices ---
  add("CreateFileW", [this, &p](GuestCall& call) {
    GuestArgs r(call);
    // The security attributes and the template file: CE ignores both.
    const auto [nameAt, access, share, security, creation, attributes] = r.Words<6>();
    const std::u16string name = r.Wide(nameAt, "a file name");
    if (!r.ok()) return r.Fault();
    const Handle file = p.OpenFileOrDevice(TextView(name), access, share, creation, attributes);
    if (file == INVALID_HANDLE) {
      const sim::OpenRefusal why = p.lastOpenRefusal();
      for (const auto& row : OPEN_ERRORS) {
        if (row.refusal == why && setLastError_) setLastError_(row.error);
      }
    }
    return HandleAnswer(file, "file");
  });
  add("WriteFile", [&p](GuestCall& call) {
    GuestArgs r(call);
    const auto [file, bytesAt, count, writtenAt] = r.Words<4>();
    const std::uint8_t* bytes = r.In(bytesAt, count, "bytes to write", Null::Refused);
    std::uint32_t written = r.Word(writtenAt, "the written count's place", Null::None);
    if (!r.ok()) return r.Fault();
    const std::int32_t ok = p.WriteToFile(file, bytes, count, &written);
    r.Put(writtenAt, written, "the written count's place", Null::None);
    return r.ok() ? Bool(ok != 0) : r.Fault();
  });
  add("FlushFileBuffers", PassBool(p, &Platform::FlushFile));
  add("DeleteFileW", [&p](GuestCall& call) {
    GuestArgs r(call);
    const std::u16string path = r.Wide(r.Arg(0), "a file name");
    if (!r.ok()) return r.Fault();
    return Bool(p.RemoveFile(TextView(path)) != 0);
  });
  add("MoveFileW", [&p](GuestCall& call) {
    GuestArgs r(call);
    const std::u16string from = r.Wide(r.Arg(0), "a file name");
    const std::u16string to = r.Wide(r.Arg(1), "a new file name");
    if (!r.ok()) return r.Fault();
    return Bool(p.RenameFile(TextView(from), TextView(to)) != 0);
  });
  add("CloseHandle", [this, &p](GuestCall& call) {
    GuestArgs r(call);
    const std::uint32_t object = r.Arg(0);
    if (threads_.erase(object) != 0) return Bool(true);
    if (semaphores_.erase(object) != 0) return Bool(true);
    return Bool(p.CloseObject(object) != 0);
  });
  add("DeviceIoControl", [&p](GuestCall& call) {
    GuestArgs r(call);
    const auto [device, code, inAt, inSize, outAt, outSize, returnedAt] = r.Words<7>();
    // Each buffer checked for the bytes the driver touches by the request's rule, not for its
    // size argument: a sector request's carries the sector number.
    const sim::RequestBytes bytes = p.ControlBytes(device, code, inSize, outSize);
    const std::string request = RequestName(code);
    const std::uint8_t* in =
        bytes.in != 0 ? r.In(inAt, bytes.in, "the request buffer of " + request, Null::Refused)
                      : nullptr;
    std::uint8_t* out =
        bytes.out != 0 ? r.Out(outAt, bytes.out, "the answer buffer of " + request, Null::Refused)
                       : nullptr;
    std::uint32_t returned = r.Word(returnedAt, "the returned count's place", Null::None);
    if (!r.ok()) return r.Fault();
    // A buffer the driver does not touch is still one the program gave.
    std::uint8_t untouched = 0;
    const std::span<const std::uint8_t> given(
        in != nullptr ? in : (inAt != 0 ? &untouched : nullptr), in != nullptr ? bytes.in : 0);
    const std::span<std::uint8_t> room(out != nullptr ? out : (outAt != 0 ? &untouched : nullptr),
                                       out != nullptr ? bytes.out : 0);
    const std::int32_t ok = p.ControlDevice(device, code, given, inSize, room, outSize,
                                            returnedAt != 0 ? &returned : nullptr);
    r.Put(returnedAt, returned, "the returned count's place", Null::None);
    return r.ok() ? Bool(ok != 0) : r.Fault();
  });

  // --- Processes and time ---
  add("CreateProcessW", [this, &p](GuestCall& call) {
    GuestArgs r(call);
    const auto [programAt, commandLineAt, processSecurity, threadSecurity, inherit, flags,
                environment, folder, startup, infoAt] = r.Words<10>();
    const std::u16string program = r.Wide(programAt, "a program name");
    const std::u16string commandLine = r.Wide(commandLineAt, "a command line", Null::None);
    std::uint8_t* info = r.Out(infoAt, PROCESS_INFORMATION_SIZE, "a process record", Null::Refused);
    if (!r.ok()) return r.Fault();
    if (startup != 0) {
      return CallOutcome::Fault(
          "CreateProcessW was passed a start-up record, which CE takes as NULL");
    }
    Handle process = INVALID_HANDLE;
    if (p.StartProgram(TextView(program), TextView(commandLine), flags, &process) == 0) {
      return Bool(false);
    }
    CallOutcome answer = HandleAnswer(process, "process");
    if (answer.kind != CallOutcome::Kind::Return) return answer;
    const std::uint32_t thread = nextThread_++;
    threads_.insert(thread);
    // The platform tells no process or thread id; the record's ids stay 0.
    const std::uint32_t record[4] = {answer.value, thread, 0, 0};
    std::memcpy(info, record, sizeof record);
    return Bool(true);
  });
  add("GetExitCodeProcess", [&p](GuestCall& call) {
    GuestArgs r(call);
    const auto [process, codeAt] = r.Words<2>();
    std::uint32_t code = r.Word(codeAt, "the exit code's place", Null::Refused);
    if (!r.ok()) return r.Fault();
    const std::int32_t ok = p.QueryExitCode(process, &code);
    if (ok != 0) r.Put(codeAt, code, "the exit code's place", Null::Refused);
    return r.ok() ? Bool(ok != 0) : r.Fault();
  });
  add("Sleep", [&p](GuestCall& call) {
    GuestArgs r(call);
    p.Pause(r.Arg(0));
    return CallOutcome::Return(0);
  });
  add("TerminateProcess", [](GuestCall& call) {
    GuestArgs r(call);
    const auto [process, code] = r.Words<2>();
    if (process != CURRENT_PROCESS_HANDLE) {
      return CallOutcome::Unsupported(
          "TerminateProcess was passed " + GuestHex(process) +
          ", not the program's own process, which the runner does not answer");
    }
    return CallOutcome::Exit(code);
  });
  // Debug output goes to an attached debugger; the device has none.
  add("OutputDebugStringW", [](GuestCall&) { return CallOutcome::Return(0); });

  // --- The program's resources ---
  add("FindResourceW", [this](GuestCall& call) { return FindResourceW(call); });
  // LoadResource and SizeofResource: one field of the resource a FindResourceW answer names, 0 for
  // another module or entry.
  const auto resourceField = [this](std::uint32_t GuestResource::*field) -> ImportHandler {
    return [this, field](GuestCall& call) {
      const auto [module, entry] = GuestArgs(call).Words<2>();
      const GuestResource* resource = ResourceAt(entry);
      if (module != module_.base || resource == nullptr) return CallOutcome::Return(0);
      return CallOutcome::Return(resource->*field);
    };
  };
  add("LoadResource", resourceField(&GuestResource::dataAddress));
  add("SizeofResource", resourceField(&GuestResource::size));

  AddKernelCalls(table);

  if (storeLibrary.empty()) return;
  // The storage manager as the SDK's library declares it: an 8-bit store name.
  table.Add(storeLibrary, "OpenStore", [&p](GuestCall& call) {
    GuestArgs r(call);
    const std::string name = r.Narrow(r.Arg(0), "a store name");
    if (!r.ok()) return r.Fault();
    const Handle store = p.OpenStorageStore(TextView(Widen8(name)));
    return HandleAnswer(store, "store");
  });
  table.Add(storeLibrary, "DismountStore", PassBool(p, &Platform::DismountStorageStore));
}

}  // namespace fw::emulator
