// Fuzzes the calls a program makes into the runner, as the CPU hands them over: one answered
// import a run, picked by the fuzzer, with arguments drawn at the edges of the guest's regions,
// unmapped, huge or handle-like, over a simulated device made once in a temporary folder. Every
// call returns, exits or stops; ASan and UBSan watch that none reaches host memory it should not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "emulator/c_runtime.h"
#include "emulator/ce_calls.h"
#include "emulator/guest_call.h"
#include "emulator/guest_memory.h"
#include "emulator/import_table.h"
#include "platform/sim/console.h"
#include "platform/sim/device_folder.h"
#include "platform/sim/sim_platform.h"

namespace {

using namespace fw::emulator;

constexpr std::uint32_t DATA = 0x10000;  // two pages, read and write: the input's bytes
constexpr std::uint32_t READ_ONLY = 0x20000;
constexpr std::uint32_t STACK = 0x30000;  // one page: the arguments after r3 at its start
constexpr std::uint32_t HEAP = 0x100000;
constexpr std::uint32_t HEAP_SIZE = 0x10000;
constexpr std::uint32_t FILES = 0x200000;
constexpr std::uint32_t UNMAPPED = 0x50000;

// Every import the runner answers that a program of ours calls through COREDLL.dll.
constexpr const char* IMPORTS[] = {
    "RegOpenKeyExW",
    "RegCreateKeyExW",
    "RegQueryValueExW",
    "RegSetValueExW",
    "RegEnumValueW",
    "RegDeleteKeyW",
    "RegFlushKey",
    "RegCloseKey",
    "FindFirstDevice",
    "FindNextDevice",
    "FindClose",
    "DeactivateDevice",
    "ActivateDeviceEx",
    "CreateFileW",
    "WriteFile",
    "FlushFileBuffers",
    "DeleteFileW",
    "MoveFileW",
    "CloseHandle",
    "DeviceIoControl",
    "CreateProcessW",
    "GetExitCodeProcess",
    "Sleep",
    "TerminateProcess",
    "OutputDebugStringW",
    "FindResourceW",
    "LoadResource",
    "SizeofResource",
    "CreateSemaphoreW",
    "ReleaseSemaphore",
    "WaitForSingleObject",
    "MessageBoxW",
    "VirtualQuery",
    "VirtualProtect",
    "malloc",
    "free",
    "realloc",
    "memcpy",
    "memmove",
    "memset",
    "memchr",
    "memcmp",
    "strcmp",
    "strncmp",
    "strcpy",
    "strlen",
    "wcslen",
    "mbstowcs",
    "strcat",
    "wcscpy",
    "wcscat",
    "wcscmp",
    "wcsncmp",
    "strchr",
    "strrchr",
    "wcschr",
    "wcsrchr",
    "sprintf",
    "wsprintfW",
    "fwrite",
    "fputs",
    "fputc",
    "fgetc",
    "fflush",
    "TlsGetValue",
    "TlsSetValue",
    "SetLastError",
    "GetLastError",
};
constexpr std::size_t IMPORT_COUNT = sizeof IMPORTS / sizeof IMPORTS[0];

class NoConsole final : public CRuntimeConsole {
 public:
  void Write(int, std::span<const std::uint8_t>) override {}
  int ReadByte() override { return -1; }
};

// The device, made once: the fuzzer runs millions of calls, and a device folder takes a while.
struct Device {
  std::filesystem::path dir;
  fw::sim::ScriptedConsole console;
  std::unique_ptr<fw::sim::SimPlatform> platform;
  std::uint32_t flash1 = 0;
};

// The temporary folder, removed when the fuzzer ends.
std::filesystem::path& DeviceFolder() {
  static std::filesystem::path folder;
  return folder;
}

Device* MakeDevice() {
  char folder[] = "/tmp/ce_calls_fuzz.XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  DeviceFolder() = folder;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(DeviceFolder(), ignored);
  });
  auto device = new Device();
  device->dir = std::filesystem::path(folder) / "dev";
  fw::sim::InitOptions init;
  init.geometry = fw::sim::NorGeometry{512, 0x10000, 16};
  if (!fw::sim::InitDeviceFolder(device->dir, init)) std::abort();
  fw::sim::SimOptions options;
  options.console = &device->console;
  auto opened = fw::sim::SimPlatform::Open(device->dir, std::move(options));
  if (!opened) std::abort();
  device->platform = std::move(*opened);
  // The flash driver loaded, as the updater leaves it, so that the device controls reach it.
  fw::sim::SimRegistry& registry = device->platform->registry();
  registry.SetText(u"Drivers\\BuiltIn\\NORFMD1", u"Dll", u"\\norfmd1.dll");
  registry.SetText(u"Drivers\\BuiltIn\\NORFMD1", u"Prefix", u"NOR");
  registry.SetNumber(u"Drivers\\BuiltIn\\NORFMD1", u"Index", 1);
  const fw::Handle module = device->platform->OpenFileOrDevice(
      u"\\norfmd1.dll", fw::ACCESS_WRITE, fw::SHARE_NONE, fw::CREATION_ALWAYS, 0);
  std::uint32_t written = 0;
  const char bytes[64] = "MZ";
  device->platform->WriteToFile(module, bytes, sizeof bytes, &written);
  device->platform->CloseObject(module);
  device->platform->LoadDeviceDriver(u"Drivers\\BuiltIn\\NORFMD1", 0);
  device->flash1 = static_cast<std::uint32_t>(device->platform->OpenFileOrDevice(
      u"NOR1:", fw::ACCESS_READ | fw::ACCESS_WRITE, fw::SHARE_NONE, fw::CREATION_OPEN_EXISTING, 0));
  return device;
}

std::uint32_t Word(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, 4);
  return value;
}

// An argument of the kind its top three bits name: a plain value, a place in or at the end of a
// region, unmapped memory, a handle the device gave or might give.
std::uint32_t Argument(std::uint32_t word, std::uint32_t flash1) {
  const std::uint32_t low = word & 0x1FFFFFFFu;
  switch (word >> 29) {
    case 0:
      return low;
    case 1:
      return DATA + low % (2 * PAGE_SIZE);
    case 2:
      return DATA + 2 * PAGE_SIZE - low % 64;
    case 3:
      return READ_ONLY + low % PAGE_SIZE;
    case 4:
      return STACK + PAGE_SIZE - low % 64;
    case 5:
      return HEAP + HEAP_SIZE - low % 64;
    case 6:
      return UNMAPPED + low % PAGE_SIZE;
    default:
      return low % 2 == 0 ? flash1 : 16 + low % 64;
  }
}

}  // namespace

// The input: one byte choosing the import, ten argument words, then the bytes of the data region.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t HEADER = 1 + 10 * 4;
  if (size < HEADER || size - HEADER > std::size_t{2} * PAGE_SIZE) return 0;
  static Device* const device = MakeDevice();

  GuestMemory memory;
  if (!memory.Map("data", DATA, 2 * PAGE_SIZE, ACCESS_READ | ACCESS_WRITE) ||
      !memory.Map("rodata", READ_ONLY, PAGE_SIZE, ACCESS_READ) ||
      !memory.Map("stack", STACK, PAGE_SIZE, ACCESS_READ | ACCESS_WRITE)) {
    std::abort();
  }
  NoConsole console;
  fw::Expected<std::unique_ptr<CRuntime>> runtime =
      CRuntime::Create(memory, console, {HEAP, HEAP_SIZE, FILES});
  if (!runtime) std::abort();
  ImportTable table;
  (*runtime)->AddTo(table);
  CeCalls ce(*device->platform, GuestModule{});
  ce.AddTo(table);

  std::memcpy(memory.Load(DATA, static_cast<std::uint32_t>(size - HEADER)), data + HEADER,
              size - HEADER);
  std::uint32_t arguments[10];
  for (std::size_t i = 0; i < 10; ++i)
    arguments[i] = Argument(Word(data + 1 + 4 * i), device->flash1);
  for (std::size_t i = 4; i < 10; ++i) {
    if (!memory.WriteU32(STACK + 4 * static_cast<std::uint32_t>(i - 4), arguments[i])) std::abort();
  }
  const char* name = IMPORTS[data[0] % IMPORT_COUNT];
  const ImportHandler* handler = table.Find("COREDLL.dll", name);
  if (handler == nullptr) {
    std::fprintf(stderr, "ce_calls_fuzz: %s is not answered\n", name);
    std::abort();
  }
  const std::uint32_t registers[4] = {arguments[0], arguments[1], arguments[2], arguments[3]};
  GuestCall call(name, memory, registers, STACK);
  (void)(*handler)(call);
  return 0;
}
