// The shipped ARM program run as the device would run it.
#include "emulator/arm_process.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "emulator/arm_cpu.h"
#include "emulator/c_runtime.h"
#include "emulator/ce_calls.h"
#include "emulator/import_table.h"
#include "emulator/program_loader.h"
#include "emulator/symbols.h"
#include "emulator/utf8_joiner.h"
#include "platform/host/text.h"

namespace fw::emulator {
namespace {

// The process's address space. The image goes where it asks (0x10000 for ours) once the runner's
// own regions are in place, so an image that asks for one of theirs is moved or refused.
constexpr std::uint32_t HEAP_BASE = 0x20000000u;
constexpr std::uint32_t HEAP_SIZE = 0x10000000u;  // reserved, committed as the program uses it
constexpr std::uint32_t STACK_TOP = 0x40000000u;
// A stack reserve a file may ask for, at most; the guard below it stays unmapped.
constexpr std::uint32_t MAX_STACK_RESERVE = 64u << 20;
constexpr std::uint32_t DEFAULT_STACK_RESERVE = 64u << 10;
// The command line, whole, in the pages below the files' (at least PROCESS_SIZE).
constexpr std::uint32_t PROCESS_SIZE = 0x10000u;
constexpr std::uint32_t FILES_BASE = 0x7FFE0000u;
constexpr std::uint32_t THUNK_BASE = 0x7FFF0000u;
constexpr std::uint32_t THUNK_SIZE = 0x10000u;
// WinMain's show flag as the shell starts a program: SW_SHOW.
constexpr std::uint32_t SHOW_FLAG = 5;

// The program's stdio as the runner's console: what it writes is UTF-8 text printed through the
// platform, as the native updater prints it; what it reads, the platform's characters as the
// UTF-8 bytes the device's console would hand it.
class PlatformConsole final : public CRuntimeConsole {
 public:
  static constexpr std::size_t MAX_PIECE = 64u << 10;
  explicit PlatformConsole(Platform& platform) : platform_(platform) {}
  void Write(int stream, std::span<const std::uint8_t> bytes) override {
    // A program may write its whole heap at once: it goes to the console in pieces, so that the
    // host holds one piece at a time; a character cut between pieces or writes is joined.
    Utf8Joiner& joiner = joiners_[stream == 2 ? 1 : 0];
    while (!bytes.empty()) {
      const std::size_t piece = std::min(bytes.size(), MAX_PIECE);
      const std::u16string text =
          joiner.Take(std::string_view(reinterpret_cast<const char*>(bytes.data()), piece));
      if (!text.empty()) platform_.ConsolePrint(TextView(text));
      bytes = bytes.subspan(piece);
    }
  }
  // A character the program left cut short at its end.
  void Finish() {
    for (Utf8Joiner& joiner : joiners_) {
      const std::u16string text = joiner.Finish();
      if (!text.empty()) platform_.ConsolePrint(TextView(text));
    }
  }
  int ReadByte() override {
    if (next_ < pending_.size()) return static_cast<unsigned char>(pending_[next_++]);
    pending_.clear();
    next_ = 0;
    const std::int32_t unit = platform_.ConsoleReadChar();
    if (unit == CONSOLE_END_OF_INPUT) return -1;
    std::u16string text(1, static_cast<char16_t>(unit));
    // A character past U+FFFF comes as two units; the bytes the device would read are its one
    // four-byte sequence.
    if (unit >= 0xD800 && unit < 0xDC00) {
      const std::int32_t low = platform_.ConsoleReadChar();
      if (low != CONSOLE_END_OF_INPUT) text.push_back(static_cast<char16_t>(low));
    }
    pending_ = Utf16ToUtf8(TextView(text));
    return pending_.empty() ? -1 : static_cast<unsigned char>(pending_[next_++]);
  }

 private:
  Platform& platform_;
  Utf8Joiner joiners_[2];  // stdout, stderr
  std::string pending_;
  std::size_t next_ = 0;
};

std::uint32_t RoundUpToPage(std::uint64_t size) {
  return static_cast<std::uint32_t>((size + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE);
}

// The guest's view of the image's resources: the data entries and bytes at their addresses.
GuestModule ModuleOf(const LoadedProgram& loaded, const PeResources& resources) {
  GuestModule module;
  module.base = loaded.base;
  for (const PeResource& resource : resources.entries) {
    GuestResource guest;
    const PeResourceType& type = resources.TypeOf(resource);
    guest.typeNamed = type.named;
    guest.typeId = type.id;
    guest.typeName = type.Name();
    guest.id = resource.id;
    guest.entryAddress = loaded.base + resource.dataEntryRva;
    guest.dataAddress = loaded.base + resource.dataRva;
    guest.size = static_cast<std::uint32_t>(resource.bytes.size());
    module.resources.push_back(std::move(guest));
  }
  return module;
}

}  // namespace

Expected<ArmProgram> ArmProgram::Check(std::span<const std::uint8_t> file, const std::string& path,
                                       bool testBuild) {
  Expected<PeFile> pe = ReadPeFile(file);
  if (!pe) return Unexpected(path + " " + pe.error());
  LoaderRules rules;
  if (testBuild) rules.extraLibraries.emplace_back(TEST_STORE_LIBRARY);
  if (const Expected<void> checked = CheckCeProgram(*pe, rules); !checked) {
    return Unexpected(path + " " + checked.error());
  }
  if (const Expected<void> layout = CheckLayout(file, *pe); !layout) {
    return Unexpected(path + " " + layout.error());
  }
  Expected<PeResources> resources = ReadPeResources(file, *pe);
  if (!resources) return Unexpected(path + " " + resources.error());
  ArmProgram program;
  program.file_ = file;
  program.path_ = path;
  program.pe_ = std::move(*pe);
  program.resources_ = std::move(*resources);
  if (testBuild) program.storeLibrary_ = std::string(TEST_STORE_LIBRARY);
  return program;
}

Expected<ArmRun> ArmProgram::Run(sim::SimPlatform& platform, std::u16string_view argumentText,
                                 const ArmRunOptions& options) const {
  if (!CpuAvailable()) return Unexpected(CpuUnavailableText());
  GuestMemory memory;
  PlatformConsole console(platform);
  Expected<std::unique_ptr<CRuntime>> runtime =
      CRuntime::Create(memory, console, CRuntimeLayout{HEAP_BASE, HEAP_SIZE, FILES_BASE});
  if (!runtime) return Unexpected("the program's C runtime: " + runtime.error());

  const std::uint32_t reserve =
      RoundUpToPage(pe_.stackReserve == 0 ? DEFAULT_STACK_RESERVE
                                          : std::min(pe_.stackReserve, MAX_STACK_RESERVE));
  const std::uint32_t stackLimit = STACK_TOP - reserve;
  // Never cut: the program would read another command line than the one it was given.
  const std::uint64_t commandBytes = (std::uint64_t{argumentText.size()} + 1) * 2;
  if (commandBytes > FILES_BASE - STACK_TOP - PROCESS_SIZE) {
    return Unexpected("the argument text is too long for the program's address space");
  }
  const std::uint32_t processSize = std::max(PROCESS_SIZE, RoundUpToPage(commandBytes));
  const std::uint32_t processBase = FILES_BASE - processSize;
  if (!memory.Map("stack", stackLimit, reserve, ACCESS_READ | ACCESS_WRITE) ||
      !memory.Map("process", processBase, processSize, ACCESS_READ | ACCESS_WRITE) ||
      !memory.Map("imports", THUNK_BASE, THUNK_SIZE, ACCESS_READ | ACCESS_EXECUTE)) {
    return Unexpected("no room for the program's stack, command line or imports");
  }
  // The stack as the program has not written it yet, as the heap's new blocks.
  std::memset(memory.Load(stackLimit, reserve), UNWRITTEN_BYTE, reserve);
  Expected<LoadedProgram> loaded = LoadProgram(file_, pe_, memory);
  if (!loaded) return Unexpected(path_ + " " + loaded.error());

  // The command line, terminated (the region is new, so zero after it), where the program's
  // start-up finds it in r2.
  std::memcpy(memory.Load(processBase, processSize), argumentText.data(), argumentText.size() * 2);

  ImportTable table;
  (*runtime)->AddTo(table);
  CeCalls ce(platform, ModuleOf(*loaded, resources_));
  ce.SetLastErrorWith([&runtime](std::uint32_t error) { (*runtime)->SetLastError(error); });
  ce.AddTo(table, storeLibrary_);
  if (Expected<void> complete = table.Complete(); !complete) return Unexpected(complete.error());

  CpuSetup setup;
  setup.entry = loaded->entry;
  setup.arguments[0] = loaded->base;  // hInstance
  setup.arguments[1] = 0;
  setup.arguments[2] = processBase;
  setup.arguments[3] = SHOW_FLAG;
  setup.stackTop = STACK_TOP;
  setup.stackLimit = stackLimit;
  setup.thunkBase = THUNK_BASE;
  setup.codeBase = loaded->base;
  setup.codeSize = loaded->size;
  setup.checkAlignment = options.checkAlignment;
  setup.emptyAccessHook = options.emptyAccessHook;
  setup.stopRequested = options.stopRequested;
  if ((loaded->imports.size() + 1) * 4 > THUNK_SIZE)
    return Unexpected(path_ + " imports too many calls");
  for (std::size_t i = 0; i < loaded->imports.size(); ++i) {
    const ImportSlot& slot = loaded->imports[i];
    const std::string name = slot.byOrdinal ? "#" + std::to_string(slot.ordinal) : slot.name;
    setup.thunks.push_back({slot.library, name, table.Find(slot.library, name)});
    const std::uint32_t thunk = THUNK_BASE + static_cast<std::uint32_t>(4 * i);
    std::memcpy(memory.Load(slot.address, 4), &thunk, 4);
  }
  for (std::uint32_t at = THUNK_BASE; at < THUNK_BASE + THUNK_SIZE; at += 4) {
    std::memcpy(memory.Load(at, 4), &THUNK_INSTRUCTION, 4);
  }

  Expected<CpuRun> cpu = RunOnCpu(memory, setup);
  if (!cpu) return Unexpected(cpu.error());
  console.Finish();
  ArmRun run;
  run.exitCode = cpu->exitCode;
  run.stopped = cpu->stopped;
  run.instructions = cpu->instructions;
  run.heapPeakBytes = (*runtime)->heapFigures().peakBytesInUse;
  if (cpu->fault) {
    // The names are read only now: a map that cannot be read costs the name, not the run.
    Expected<SymbolMap> symbols = ReadSymbolMap(path_, file_, pe_);
    std::string function;
    if (symbols) {
      symbols->SetLoadedBase(loaded->base);
      function = symbols->Describe(cpu->fault->pc);
    }
    run.fault = ArmFault{cpu->fault->reason, cpu->fault->pc, cpu->fault->pcExact, function,
                         cpu->fault->what};
  }
  return run;
}

}  // namespace fw::emulator
