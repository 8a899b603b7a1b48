// The CE calls over the simulated device's Platform: the device backend's calls turned around.
#include "emulator/ce_calls.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/host/text.h"
#include "platform/resource_name.h"

namespace fw::emulator {
namespace {

constexpr std::uint32_t GUEST_INVALID_HANDLE = 0xFFFFFFFFu;  // INVALID_HANDLE_VALUE
// A path, key or value name longer than this is no text the device takes.
constexpr std::size_t MAX_TEXT_UNITS = 32767;
constexpr std::uint32_t PROCESS_INFORMATION_SIZE = 16;
constexpr std::uint32_t ERROR_INVALID_PARAMETER_STATUS = 87;

// Reads what one call needs from guest memory; the first thing that cannot be read is the call's
// fault, and later reads answer zero values until the handler returns it.
class Reader {
 public:
  explicit Reader(GuestCall& call) : call_(call) {}

  std::uint32_t Arg(std::size_t index) {
    const std::optional<std::uint32_t> value = call_.Arg(index);
    if (!value)
      Fail("an argument on a stack it cannot read (argument " + std::to_string(index + 1) + ")");
    return value.value_or(0);
  }
  // A wide string the call requires.
  std::u16string Wide(std::uint32_t address, std::string_view what) {
    if (!ok()) return {};
    std::optional<std::u16string> text = call_.memory().ReadWideString(address, MAX_TEXT_UNITS);
    if (!text)
      Fail(std::string(what) + " at " + GuestHex(address) + ", which is no readable string");
    return text.value_or(std::u16string());
  }
  // A wide string the call takes as optional: NULL is the empty string (a value name's NULL is
  // the key's default value, a command line's NULL none).
  std::u16string WideOrNull(std::uint32_t address, std::string_view what) {
    return address == 0 ? std::u16string() : Wide(address, what);
  }
  std::string Narrow(std::uint32_t address, std::string_view what) {
    if (!ok()) return {};
    std::optional<std::string> text = call_.memory().ReadString(address, MAX_TEXT_UNITS);
    if (!text)
      Fail(std::string(what) + " at " + GuestHex(address) + ", which is no readable string");
    return text.value_or(std::string());
  }
  // size bytes at address the call reads; null for a null address.
  const std::uint8_t* In(std::uint32_t address, std::uint32_t size, std::string_view what) {
    return Range(address, size, ACCESS_READ, what);
  }
  // size bytes at address the call writes; null for a null address.
  std::uint8_t* Out(std::uint32_t address, std::uint32_t size, std::string_view what) {
    return Range(address, size, ACCESS_READ | ACCESS_WRITE, what);
  }
  // A word the call reads and may write back (an in-out count); 0 for a null address.
  std::uint32_t Word(std::uint32_t address, std::string_view what) {
    if (address == 0 || !ok()) return 0;
    if (call_.memory().Bytes(address, 4, ACCESS_READ | ACCESS_WRITE) == nullptr) {
      Fail(std::string(what) + " at " + GuestHex(address) + ", where it cannot write a word");
    }
    return call_.memory().ReadU32(address).value_or(0);
  }
  // Writes a word the call hands back; a null address takes nothing.
  void Put(std::uint32_t address, std::uint32_t value, std::string_view what) {
    if (address == 0 || !ok()) return;
    if (!call_.memory().WriteU32(address, value)) {
      Fail(std::string(what) + " at " + GuestHex(address) + ", where it cannot write a word");
    }
  }

  bool ok() const { return fault_.empty(); }
  CallOutcome Fault() const { return call_.BadArgument(fault_); }
  void Fail(std::string what) {
    if (ok()) fault_ = std::move(what);
  }

 private:
  std::uint8_t* Range(std::uint32_t address, std::uint32_t size, std::uint8_t need,
                      std::string_view what) {
    if (address == 0 || !ok()) return nullptr;
    std::uint8_t* bytes = call_.memory().Bytes(address, size, need);
    if (bytes == nullptr) {
      Fail(std::string(what) + " of " + std::to_string(size) + " bytes at " + GuestHex(address) +
           ((need & ACCESS_WRITE) != 0 ? ", where it cannot write them"
                                       : ", where it cannot read them"));
    }
    return bytes;
  }

  GuestCall& call_;
  std::string fault_;
};

// A registry status, a count or a handle as r0.
CallOutcome Answer(std::int64_t value) {
  return CallOutcome::Return(static_cast<std::uint32_t>(value));
}
CallOutcome Bool(bool ok) { return CallOutcome::Return(ok ? 1 : 0); }

// The device manager's record, copied in and out whole: the guest's layout is the interface's.
FW_STATIC_ASSERT(sizeof(DeviceInfoRecord) == DEVICE_INFO_RECORD_SIZE, "the device's record");
class GuestRecord {
 public:
  GuestRecord(Reader& reader, std::uint32_t address)
      : bytes_(reader.Out(address, DEVICE_INFO_RECORD_SIZE, "a device record")) {
    if (address == 0) reader.Fail("a null device record");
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

std::optional<std::uint32_t> CeCalls::ToGuest(std::int64_t handle) {
  if (handle == INVALID_HANDLE) return GUEST_INVALID_HANDLE;
  if (handle < 0 || handle > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<std::uint32_t>(handle);
}

const GuestResource* CeCalls::ResourceAt(std::uint32_t entry) const {
  for (const GuestResource& resource : module_.resources) {
    if (resource.entryAddress == entry) return &resource;
  }
  return nullptr;
}

CallOutcome CeCalls::FindResourceW(GuestCall& call) {
  Reader r(call);
  const std::uint32_t module = r.Arg(0);
  const std::uint32_t name = r.Arg(1);
  const std::uint32_t type = r.Arg(2);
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
  const std::string_view core = "COREDLL.dll";
  const auto add = [&](std::string_view name, ImportHandler handler) {
    table.Add(core, name, std::move(handler));
  };

  // --- Registry: keys go both ways as they stand (HKEY_LOCAL_MACHINE is 0x80000002 on CE) ---
  add("RegOpenKeyExW", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t root = r.Arg(0);
    const std::u16string path = r.Wide(r.Arg(1), "a key path");
    const std::uint32_t out = r.Arg(4);
    r.Word(out, "the opened key's place");
    if (!r.ok()) return r.Fault();
    RegKey key = 0;
    const RegStatus status = p.OpenRegistryKey(root, TextView(path), &key);
    if (status == REG_SUCCESS)
      r.Put(out, static_cast<std::uint32_t>(key), "the opened key's place");
    return r.ok() ? Answer(status) : r.Fault();
  });
  add("RegCreateKeyExW", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t parent = r.Arg(0);
    const std::u16string subkey = r.Wide(r.Arg(1), "a subkey");
    const std::uint32_t out = r.Arg(7);
    r.Word(out, "the created key's place");
    // The disposition (created or opened) is not something the platform tells; the device
    // program passes none it reads, and it is left as the program set it.
    if (!r.ok()) return r.Fault();
    RegKey key = 0;
    const RegStatus status = p.CreateRegistryKey(parent, TextView(subkey), &key);
    if (status == REG_SUCCESS)
      r.Put(out, static_cast<std::uint32_t>(key), "the created key's place");
    return r.ok() ? Answer(status) : r.Fault();
  });
  add("RegQueryValueExW", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t key = r.Arg(0);
    const std::u16string name = r.WideOrNull(r.Arg(1), "a value name");
    const std::uint32_t typeAt = r.Arg(3);
    const std::uint32_t dataAt = r.Arg(4);
    const std::uint32_t countAt = r.Arg(5);
    std::uint32_t type = r.Word(typeAt, "the value type's place");
    std::uint32_t count = r.Word(countAt, "the value size's place");
    if (countAt == 0 && r.ok()) return Answer(ERROR_INVALID_PARAMETER_STATUS);
    std::uint8_t* data = r.Out(dataAt, count, "a value buffer");
    if (!r.ok()) return r.Fault();
    const RegStatus status =
        p.QueryRegistryValue(key, TextView(name), typeAt != 0 ? &type : nullptr, data, &count);
    r.Put(typeAt, type, "the value type's place");
    r.Put(countAt, count, "the value size's place");
    return r.ok() ? Answer(status) : r.Fault();
  });
  add("RegSetValueExW", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t key = r.Arg(0);
    const std::u16string name = r.WideOrNull(r.Arg(1), "a value name");
    const std::uint32_t type = r.Arg(3);
    const std::uint32_t dataAt = r.Arg(4);
    const std::uint32_t size = r.Arg(5);
    const std::uint8_t* data = r.In(dataAt, size, "a value");
    if (!r.ok()) return r.Fault();
    return Answer(p.SetRegistryValue(key, TextView(name), type, data, size));
  });
  add("RegEnumValueW", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t key = r.Arg(0);
    const std::uint32_t index = r.Arg(1);
    const std::uint32_t nameAt = r.Arg(2);
    const std::uint32_t charsAt = r.Arg(3);
    const std::uint32_t typeAt = r.Arg(5);
    const std::uint32_t dataAt = r.Arg(6);
    const std::uint32_t countAt = r.Arg(7);
    std::uint32_t chars = r.Word(charsAt, "the name room's place");
    std::uint32_t type = r.Word(typeAt, "the value type's place");
    std::uint32_t count = r.Word(countAt, "the value size's place");
    if (nameAt == 0 || charsAt == 0 || countAt == 0) r.Fail("no room for the value's name or size");
    if (chars > MAX_TEXT_UNITS + 1) r.Fail("room for a name longer than any the device takes");
    const std::size_t nameSize = std::size_t{chars} * 2;
    std::uint8_t* nameBytes = r.Out(nameAt, static_cast<std::uint32_t>(nameSize), "a name buffer");
    std::uint8_t* data = r.Out(dataAt, count, "a value buffer");
    if (!r.ok()) return r.Fault();
    // The name goes through a buffer of ours: the guest's need not be aligned for the host.
    std::vector<char16_t> name(std::size_t{chars} + 1, u'\0');
    std::copy_n(nameBytes, nameSize, reinterpret_cast<std::uint8_t*>(name.data()));
    const RegStatus status = p.EnumerateRegistryValue(key, index, name.data(), &chars,
                                                      typeAt != 0 ? &type : nullptr, data, &count);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(name.data()), nameSize, nameBytes);
    r.Put(charsAt, chars, "the name room's place");
    r.Put(typeAt, type, "the value type's place");
    r.Put(countAt, count, "the value size's place");
    return r.ok() ? Answer(status) : r.Fault();
  });
  add("RegDeleteKeyW", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t parent = r.Arg(0);
    const std::u16string subkey = r.Wide(r.Arg(1), "a subkey");
    if (!r.ok()) return r.Fault();
    return Answer(p.DeleteRegistryKey(parent, TextView(subkey)));
  });
  add("RegFlushKey", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t key = r.Arg(0);
    return Answer(p.FlushRegistryKey(key));
  });
  add("RegCloseKey", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t key = r.Arg(0);
    return Answer(p.CloseRegistryKey(key));
  });

  // --- Device manager ---
  add("FindFirstDevice", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t kind = r.Arg(0);
    const std::u16string pattern = r.Wide(r.Arg(1), "a search pattern");
    GuestRecord record(r, r.Arg(2));
    if (!r.ok()) return r.Fault();
    const Handle search = p.BeginDeviceSearch(kind, TextView(pattern), record.get());
    record.Back();
    if (search == 0) return CallOutcome::Return(GUEST_INVALID_HANDLE);
    const std::optional<std::uint32_t> guest = ToGuest(search);
    if (!guest)
      return CallOutcome::Unsupported(
          "the simulated device gave a search handle wider than 32 bits");
    return CallOutcome::Return(*guest);
  });
  add("FindNextDevice", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t search = r.Arg(0);
    GuestRecord record(r, r.Arg(1));
    if (!r.ok()) return r.Fault();
    const std::int32_t found = p.NextDeviceInSearch(search, record.get());
    record.Back();
    return Bool(found != 0);
  });
  add("FindClose", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t search = r.Arg(0);
    return Bool(p.EndDeviceSearch(search) != 0);
  });
  add("DeactivateDevice", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t device = r.Arg(0);
    return Bool(p.UnloadDeviceDriver(device) != 0);
  });
  add("ActivateDeviceEx", [&p](GuestCall& call) {
    Reader r(call);
    const std::u16string key = r.Wide(r.Arg(0), "a driver key");
    const std::uint32_t entries = r.Arg(1);
    const std::uint32_t entryCount = r.Arg(2);
    const std::uint32_t parameter = r.Arg(3);
    if (!r.ok()) return r.Fault();
    if (entries != 0 || entryCount != 0) {
      return CallOutcome::Unsupported(
          "ActivateDeviceEx was passed registry entries to add, which the runner does not answer");
    }
    return CallOutcome::Return(p.LoadDeviceDriver(TextView(key), parameter));
  });

  // --- Files and stream devices ---
  add("CreateFileW", [this, &p](GuestCall& call) {
    Reader r(call);
    const std::u16string name = r.Wide(r.Arg(0), "a file name");
    const std::uint32_t access = r.Arg(1);
    const std::uint32_t share = r.Arg(2);
    // The security attributes and the template file: CE ignores both.
    const std::uint32_t creation = r.Arg(4);
    const std::uint32_t attributes = r.Arg(5);
    if (!r.ok()) return r.Fault();
    const Handle file = p.OpenFileOrDevice(TextView(name), access, share, creation, attributes);
    if (file == INVALID_HANDLE) {
      const sim::OpenRefusal why = p.lastOpenRefusal();
      for (const auto& row : OPEN_ERRORS) {
        if (row.refusal == why && setLastError_) setLastError_(row.error);
      }
    }
    const std::optional<std::uint32_t> guest = ToGuest(file);
    if (!guest)
      return CallOutcome::Unsupported("the simulated device gave a file handle wider than 32 bits");
    return CallOutcome::Return(*guest);
  });
  add("WriteFile", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t file = r.Arg(0);
    const std::uint32_t bytesAt = r.Arg(1);
    const std::uint32_t count = r.Arg(2);
    const std::uint32_t writtenAt = r.Arg(3);
    const std::uint8_t* bytes = r.In(bytesAt, count, "bytes to write");
    std::uint32_t written = r.Word(writtenAt, "the written count's place");
    if (!r.ok()) return r.Fault();
    const std::int32_t ok = p.WriteToFile(file, bytes, count, &written);
    r.Put(writtenAt, written, "the written count's place");
    return r.ok() ? Bool(ok != 0) : r.Fault();
  });
  add("FlushFileBuffers", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t file = r.Arg(0);
    return Bool(p.FlushFile(file) != 0);
  });
  add("DeleteFileW", [&p](GuestCall& call) {
    Reader r(call);
    const std::u16string path = r.Wide(r.Arg(0), "a file name");
    if (!r.ok()) return r.Fault();
    return Bool(p.RemoveFile(TextView(path)) != 0);
  });
  add("MoveFileW", [&p](GuestCall& call) {
    Reader r(call);
    const std::u16string from = r.Wide(r.Arg(0), "a file name");
    const std::u16string to = r.Wide(r.Arg(1), "a new file name");
    if (!r.ok()) return r.Fault();
    return Bool(p.RenameFile(TextView(from), TextView(to)) != 0);
  });
  add("CloseHandle", [this, &p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t object = r.Arg(0);
    if (threads_.erase(object) != 0) return Bool(true);
    if (semaphores_.erase(object) != 0) return Bool(true);
    return Bool(p.CloseObject(object) != 0);
  });
  add("DeviceIoControl", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t device = r.Arg(0);
    const std::uint32_t code = r.Arg(1);
    const std::uint32_t inAt = r.Arg(2);
    const std::uint32_t inSize = r.Arg(3);
    const std::uint32_t outAt = r.Arg(4);
    const std::uint32_t outSize = r.Arg(5);
    const std::uint32_t returnedAt = r.Arg(6);
    // Each buffer checked for the bytes the driver touches by the request's rule, not for its
    // size argument: a sector request's carries the sector number.
    const sim::RequestBytes bytes = p.ControlBytes(device, code, inSize, outSize);
    const std::string request = RequestName(code);
    const std::uint8_t* in =
        bytes.in != 0 ? r.In(inAt, bytes.in, "the request buffer of " + request) : nullptr;
    std::uint8_t* out =
        bytes.out != 0 ? r.Out(outAt, bytes.out, "the answer buffer of " + request) : nullptr;
    std::uint32_t returned = r.Word(returnedAt, "the returned count's place");
    if (!r.ok()) return r.Fault();
    // A buffer the driver does not touch is still one the program gave.
    std::uint8_t untouched = 0;
    const std::span<const std::uint8_t> given(
        in != nullptr ? in : (inAt != 0 ? &untouched : nullptr), in != nullptr ? bytes.in : 0);
    const std::span<std::uint8_t> room(out != nullptr ? out : (outAt != 0 ? &untouched : nullptr),
                                       out != nullptr ? bytes.out : 0);
    const std::int32_t ok = p.ControlDevice(device, code, given, inSize, room, outSize,
                                            returnedAt != 0 ? &returned : nullptr);
    r.Put(returnedAt, returned, "the returned count's place");
    return r.ok() ? Bool(ok != 0) : r.Fault();
  });

  // --- Processes and time ---
  add("CreateProcessW", [this, &p](GuestCall& call) {
    Reader r(call);
    const std::u16string program = r.Wide(r.Arg(0), "a program name");
    const std::u16string commandLine = r.WideOrNull(r.Arg(1), "a command line");
    const std::uint32_t flags = r.Arg(5);
    const std::uint32_t startup = r.Arg(8);
    const std::uint32_t infoAt = r.Arg(9);
    std::uint8_t* info = r.Out(infoAt, PROCESS_INFORMATION_SIZE, "a process record");
    if (infoAt == 0) r.Fail("no process record");
    if (!r.ok()) return r.Fault();
    if (startup != 0) {
      return CallOutcome::Fault(
          "CreateProcessW was passed a start-up record, which CE takes as NULL");
    }
    Handle process = INVALID_HANDLE;
    if (p.StartProgram(TextView(program), TextView(commandLine), flags, &process) == 0) {
      return Bool(false);
    }
    const std::optional<std::uint32_t> guest = ToGuest(process);
    if (!guest)
      return CallOutcome::Unsupported(
          "the simulated device gave a process handle wider than 32 bits");
    const std::uint32_t thread = nextThread_++;
    threads_.insert(thread);
    // The platform tells no process or thread id; the record's ids stay 0.
    const std::uint32_t record[4] = {*guest, thread, 0, 0};
    std::memcpy(info, record, sizeof record);
    return Bool(true);
  });
  add("GetExitCodeProcess", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t process = r.Arg(0);
    const std::uint32_t codeAt = r.Arg(1);
    std::uint32_t code = r.Word(codeAt, "the exit code's place");
    if (codeAt == 0) r.Fail("no place for the exit code");
    if (!r.ok()) return r.Fault();
    const std::int32_t ok = p.QueryExitCode(process, &code);
    if (ok != 0) r.Put(codeAt, code, "the exit code's place");
    return r.ok() ? Bool(ok != 0) : r.Fault();
  });
  add("Sleep", [&p](GuestCall& call) {
    Reader r(call);
    p.Pause(r.Arg(0));
    return CallOutcome::Return(0);
  });
  add("TerminateProcess", [](GuestCall& call) {
    Reader r(call);
    const std::uint32_t process = r.Arg(0);
    const std::uint32_t code = r.Arg(1);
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
  add("LoadResource", [this](GuestCall& call) {
    Reader r(call);
    const std::uint32_t module = r.Arg(0);
    const GuestResource* resource = ResourceAt(r.Arg(1));
    if (module != module_.base || resource == nullptr) return CallOutcome::Return(0);
    return CallOutcome::Return(resource->dataAddress);
  });
  add("SizeofResource", [this](GuestCall& call) {
    Reader r(call);
    const std::uint32_t module = r.Arg(0);
    const GuestResource* resource = ResourceAt(r.Arg(1));
    if (module != module_.base || resource == nullptr) return CallOutcome::Return(0);
    return CallOutcome::Return(resource->size);
  });

  AddKernelCalls(table);

  if (storeLibrary.empty()) return;
  // The storage manager as the SDK's library declares it: an 8-bit store name.
  table.Add(storeLibrary, "OpenStore", [&p](GuestCall& call) {
    Reader r(call);
    const std::string name = r.Narrow(r.Arg(0), "a store name");
    if (!r.ok()) return r.Fault();
    const Handle store = p.OpenStorageStore(TextView(Widen8(name)));
    const std::optional<std::uint32_t> guest = ToGuest(store);
    if (!guest)
      return CallOutcome::Unsupported(
          "the simulated device gave a store handle wider than 32 bits");
    return CallOutcome::Return(*guest);
  });
  table.Add(storeLibrary, "DismountStore", [&p](GuestCall& call) {
    Reader r(call);
    const std::uint32_t store = r.Arg(0);
    return Bool(p.DismountStorageStore(store) != 0);
  });
}

}  // namespace fw::emulator
