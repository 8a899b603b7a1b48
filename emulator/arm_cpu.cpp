// The ARM CPU the program runs on (Unicorn's emulated XScale), when the build has Unicorn and its
// library loads.
#include "emulator/arm_cpu.h"

#if defined(FW_HAVE_UNICORN)
#include "emulator/unicorn_library.h"
#endif

#include <cstdio>
#include <exception>

namespace fw::emulator {

#if !defined(FW_HAVE_UNICORN)

bool CpuAvailable() { return false; }

std::string CpuUnavailableText() {
  return "this fwupdate-sim was built without Unicorn, the CPU emulator library (Debian's "
         "libunicorn-dev), so it cannot run an ARM program: install it and build again";
}

std::string CpuName() { return {}; }

Expected<CpuRun> RunOnCpu(GuestMemory&, const CpuSetup&) {
  return Unexpected(CpuUnavailableText());
}

#else

namespace {

// The exception numbers Unicorn's ARM CPU raises (QEMU's EXCP_*).
constexpr std::uint32_t EXCEPTION_UNDEFINED = 1;
constexpr std::uint32_t EXCEPTION_SOFTWARE_INTERRUPT = 2;
constexpr std::uint32_t EXCEPTION_BREAKPOINT = 7;
constexpr std::uint32_t CPSR_THUMB = 1u << 5;
// How far below the stack's reserve an access still counts as running past it.
constexpr std::uint32_t STACK_GUARD = 64 * 1024;

// Every address here is a guest's, within 32 bits.
std::string Hex(std::uint64_t value) { return GuestHex(static_cast<std::uint32_t>(value)); }

struct Engine {
  explicit Engine(const UnicornLibrary& library) : unicorn(library) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const UnicornLibrary& unicorn;
  uc_engine* uc = nullptr;
  GuestMemory* memory = nullptr;
  const CpuSetup* setup = nullptr;
  CpuRun run;
  // Unicorn's PC register holds the start of the running block inside a memory hook; with the
  // alignment check on, a hook on every instruction keeps the exact address here.
  std::uint32_t instruction = 0;
  bool tracing = false;
  // Without that hook only the start of the running block is known.
  std::uint32_t block = 0;

  ~Engine() {
    if (uc != nullptr) unicorn.close(uc);
  }
  std::uint32_t Register(int which) const {
    std::uint32_t value = 0;
    unicorn.reg_read(uc, which, &value);
    return value;
  }
  void Stop(CpuFault fault) {
    if (!run.fault && !run.exitCode) run.fault = std::move(fault);
    unicorn.emu_stop(uc);
  }

  // No C++ exception may cross the emulator's C frames: a hook that throws ends the run here,
  // with no allocation (the exception may be the host's memory running out), and the fault is
  // made once the CPU has returned.
  bool runnerFailed = false;
  char runnerWhat[200] = {};
  const ImportThunk* answering = nullptr;  // the import whose handler runs, if one does
  std::uint32_t answeringFrom = 0;
  void RunnerFailed(const char* what) noexcept {
    if (!runnerFailed) {
      runnerFailed = true;
      std::snprintf(runnerWhat, sizeof runnerWhat, "%s", what);
    }
    unicorn.emu_stop(uc);
  }
  template <typename Body>
  void Guarded(Body&& body) noexcept {
    try {
      body();
    } catch (const std::exception& error) {
      RunnerFailed(error.what());
    } catch (...) {
      RunnerFailed("an exception of no known type");
    }
  }
  // Whether the process is to end now; ends the run when it is.
  bool StopAsked() {
    if (!setup->stopRequested || !setup->stopRequested()) return false;
    run.stopped = true;
    unicorn.emu_stop(uc);
    return true;
  }
};

// An import's thunk is reached: its handler answers before the BX LR returns to the caller.
void OnThunk(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t /*size*/, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  const std::size_t index = static_cast<std::size_t>((address - e.setup->thunkBase) / 4);
  const std::uint32_t caller = e.Register(UC_ARM_REG_LR) & ~1u;
  const std::uint32_t callSite = caller >= 4 ? caller - 4 : caller;
  if (index >= e.setup->thunks.size()) {
    // The entry returned: its r0 is the process's exit code, as the loader's start-up takes it.
    e.run.exitCode = e.Register(UC_ARM_REG_R0);
    e.unicorn.emu_stop(e.uc);
    return;
  }
  const ImportThunk& thunk = e.setup->thunks[index];
  if (thunk.handler == nullptr) {
    e.Stop({"unanswered-import", callSite, 0,
            "the program called " + thunk.name + " from " + thunk.library +
                ", which the runner does not answer"});
    return;
  }
  const std::uint32_t registers[4] = {e.Register(UC_ARM_REG_R0), e.Register(UC_ARM_REG_R1),
                                      e.Register(UC_ARM_REG_R2), e.Register(UC_ARM_REG_R3)};
  GuestCall call(thunk.name, *e.memory, registers, e.Register(UC_ARM_REG_SP));
  e.answering = &thunk;
  e.answeringFrom = callSite;
  const CallOutcome outcome = (*thunk.handler)(call);
  e.answering = nullptr;
  switch (outcome.kind) {
    case CallOutcome::Kind::Return: {
      const std::uint32_t value = outcome.value;
      e.unicorn.reg_write(e.uc, UC_ARM_REG_R0, &value);
      // Reached in Thumb state (a BLX to the thunk's address with its low bit set), the thunk's
      // ARM BX LR would not decode: the call returns to its caller from here, in the caller's
      // state.
      if ((e.Register(UC_ARM_REG_CPSR) & CPSR_THUMB) != 0) {
        const std::uint32_t back = e.Register(UC_ARM_REG_LR);
        e.unicorn.reg_write(e.uc, UC_ARM_REG_PC, &back);
      }
      // The call may have cut the power or ended the process: not one more instruction.
      e.StopAsked();
      break;
    }
    case CallOutcome::Kind::Exit:
      e.run.exitCode = outcome.value;
      e.unicorn.emu_stop(e.uc);
      break;
    case CallOutcome::Kind::Fault:
      e.Stop({"bad-argument", callSite, 0, outcome.what});
      break;
    case CallOutcome::Kind::Unsupported:
      e.Stop({"unsupported", callSite, 0, outcome.what});
      break;
  }
}

// A stop request is met at the start of the next block, wherever the program runs: a loop that
// makes no call ends too.
void OnStopCheck(uc_engine* /*uc*/, std::uint64_t /*address*/, std::uint32_t /*size*/, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  e.Guarded([&] { e.StopAsked(); });
}

void OnInstruction(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t /*size*/, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  e.instruction = static_cast<std::uint32_t>(address);
  ++e.run.instructions;
}

void OnBlock(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t size, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  e.block = static_cast<std::uint32_t>(address);
  // ARM-state code: four bytes an instruction.
  e.run.instructions += size / 4;
}

void OnAccess(uc_engine* /*uc*/, uc_mem_type type, std::uint64_t address, int size,
              std::int64_t /*value*/, void* user) {
  if ((size != 2 && size != 4 && size != 8) ||
      (address & static_cast<std::uint64_t>((size == 8 ? 4 : size) - 1)) == 0) {
    return;
  }
  Engine& e = *static_cast<Engine*>(user);
  const std::uint32_t pc = e.instruction;
  e.Stop({"unaligned-access", pc, static_cast<std::uint32_t>(address),
          std::string("an unaligned ") + std::to_string(size) + "-byte " +
              (type == UC_MEM_WRITE ? "write to " : "read of ") + Hex(address) +
              " (the device raises a datatype misalignment)"});
}

bool OnInvalid(uc_engine* /*uc*/, uc_mem_type type, std::uint64_t address, int size,
               std::int64_t /*value*/, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
  // A fetch faults at the address fetched; a data access at its instruction when the trace
  // holds it, else somewhere in the block that began at e.block.
  const std::uint32_t pc =
      fetch ? static_cast<std::uint32_t>(address) : (e.tracing ? e.instruction : e.block);
  const bool exact = fetch || e.tracing;
  const std::uint32_t at = static_cast<std::uint32_t>(address);
  const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
  const std::string access = std::to_string(size) + "-byte " + (write ? "write to " : "read of ");
  const std::uint32_t limit = e.setup->stackLimit;
  if ((type == UC_MEM_READ_UNMAPPED || type == UC_MEM_WRITE_UNMAPPED) && at < limit &&
      limit - at <= STACK_GUARD) {
    e.Stop(
        {"stack-overflow", pc, at,
         "the stack ran past its reserve: a " + access + Hex(address) + ", below " + Hex(limit)});
    if (e.run.fault) e.run.fault->pcExact = exact;
    return false;
  }
  const GuestRegion* region = e.memory->RegionOf(at);
  const std::string where = region != nullptr ? " (" + region->name + ")" : "";
  switch (type) {
    case UC_MEM_FETCH_UNMAPPED:
      e.Stop({"unmapped-fetch", pc, at,
              "an instruction fetched from " + Hex(address) + ", where nothing is mapped"});
      break;
    case UC_MEM_FETCH_PROT:
      e.Stop({"fetch-protected", pc, at,
              "an instruction fetched from " + Hex(address) + where + ", which is not executable"});
      break;
    case UC_MEM_WRITE_PROT:
      e.Stop({"write-protected", pc, at,
              "a " + access + Hex(address) + where + ", which is read-only"});
      break;
    case UC_MEM_READ_PROT:
      e.Stop({"unmapped-access", pc, at,
              "a " + access + Hex(address) + where + ", which cannot be read"});
      break;
    default:
      e.Stop(
          {"unmapped-access", pc, at, "a " + access + Hex(address) + ", where nothing is mapped"});
      break;
  }
  if (e.run.fault) e.run.fault->pcExact = exact;
  return false;
}

void OnInterrupt(uc_engine* /*uc*/, std::uint32_t number, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  const std::uint32_t pc = e.Register(UC_ARM_REG_PC);
  switch (number) {
    case EXCEPTION_UNDEFINED:
      e.Stop({"undefined-instruction", pc, 0, "an undefined instruction"});
      break;
    case EXCEPTION_SOFTWARE_INTERRUPT:
      e.Stop({"software-interrupt", pc, 0,
              "a software interrupt, which a program reaches CE's kernel by only through its core "
              "library"});
      break;
    case EXCEPTION_BREAKPOINT:
      e.Stop({"undefined-instruction", pc, 0, "a breakpoint instruction"});
      break;
    default:
      e.Stop({"cpu-error", pc, 0, "CPU exception " + std::to_string(number)});
      break;
  }
}

// Each hook behind a guard: no C++ exception may cross the emulator's C frames.
void GuardedThunk(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* user) {
  static_cast<Engine*>(user)->Guarded([&] { OnThunk(uc, address, size, user); });
}
void GuardedAccess(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                   std::int64_t value, void* user) {
  static_cast<Engine*>(user)->Guarded([&] { OnAccess(uc, type, address, size, value, user); });
}
bool GuardedInvalid(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                    std::int64_t value, void* user) {
  static_cast<Engine*>(user)->Guarded([&] { OnInvalid(uc, type, address, size, value, user); });
  return false;
}
void GuardedInterrupt(uc_engine* uc, std::uint32_t number, void* user) {
  static_cast<Engine*>(user)->Guarded([&] { OnInterrupt(uc, number, user); });
}

}  // namespace

bool CpuAvailable() { return Unicorn().ok(); }

std::string CpuUnavailableText() { return Unicorn().ok() ? std::string() : Unicorn().error(); }

std::string CpuName() {
  if (!Unicorn()) return {};
  unsigned major = 0;
  unsigned minor = 0;
  Unicorn()->version(&major, &minor);
  return "Unicorn " + std::to_string(major) + "." + std::to_string(minor) +
         "'s emulated XScale (PXA255, ARMv5TE)";
}

Expected<CpuRun> RunOnCpu(GuestMemory& memory, const CpuSetup& setup) {
  const Expected<UnicornLibrary>& loaded = Unicorn();
  if (!loaded) return Unexpected(loaded.error());
  const UnicornLibrary& unicorn = *loaded;
  Engine e(unicorn);
  e.memory = &memory;
  e.setup = &setup;
  if (unicorn.open(UC_ARCH_ARM, UC_MODE_ARM, &e.uc) != UC_ERR_OK) {
    return Unexpected("the CPU emulator could not start an ARM CPU");
  }
  // The XScale of the board: ARMv5TE. What uc_ctl_set_cpu_model says, which as a macro would
  // call uc_ctl by name.
  if (unicorn.ctl(e.uc, UC_CTL_WRITE(UC_CTL_CPU_MODEL, 1), UC_CPU_ARM_PXA255) != UC_ERR_OK) {
    return Unexpected("the CPU emulator has no XScale (PXA255) CPU");
  }
  for (const GuestRegion& region : memory.regions()) {
    if (unicorn.mem_map_ptr(e.uc, region.base, region.size, region.access, region.host) !=
        UC_ERR_OK) {
      return Unexpected("the CPU emulator could not map " + region.name + " at " +
                        Hex(region.base));
    }
  }
  uc_hook hook = 0;
  const std::uint64_t thunkEnd = setup.thunkBase + 4ull * (setup.thunks.size() + 1) - 1;
  bool hooked = unicorn.hook_add(e.uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&GuardedThunk),
                                 &e, setup.thunkBase, thunkEnd) == UC_ERR_OK;
  const std::uint64_t codeEnd = std::uint64_t{setup.codeBase} + setup.codeSize - 1;
  e.tracing = setup.checkAlignment;
  if (e.tracing) {
    hooked = hooked &&
             unicorn.hook_add(e.uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnInstruction),
                              &e, setup.codeBase, codeEnd) == UC_ERR_OK;
  } else {
    hooked =
        hooked && unicorn.hook_add(e.uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&OnBlock),
                                   &e, setup.codeBase, codeEnd) == UC_ERR_OK;
  }
  hooked =
      hooked && unicorn.hook_add(e.uc, &hook, UC_HOOK_MEM_INVALID,
                                 reinterpret_cast<void*>(&GuardedInvalid), &e, 1, 0) == UC_ERR_OK;
  hooked =
      hooked && unicorn.hook_add(e.uc, &hook, UC_HOOK_INTR,
                                 reinterpret_cast<void*>(&GuardedInterrupt), &e, 1, 0) == UC_ERR_OK;
  if (setup.stopRequested) {
    hooked =
        hooked && unicorn.hook_add(e.uc, &hook, UC_HOOK_BLOCK,
                                   reinterpret_cast<void*>(&OnStopCheck), &e, 1, 0) == UC_ERR_OK;
  }
  if (setup.checkAlignment) {
    hooked =
        hooked && unicorn.hook_add(e.uc, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                                   reinterpret_cast<void*>(&GuardedAccess), &e, 1, 0) == UC_ERR_OK;
  }
  if (!hooked) return Unexpected("the CPU emulator refused a hook");

  const int argumentRegisters[4] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3};
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t value = setup.arguments[i];
    unicorn.reg_write(e.uc, argumentRegisters[i], &value);
  }
  const std::uint32_t sp = setup.stackTop;
  // The entry's return lands on the thunk after the imports'.
  const std::uint32_t lr = setup.thunkBase + 4 * static_cast<std::uint32_t>(setup.thunks.size());
  unicorn.reg_write(e.uc, UC_ARM_REG_SP, &sp);
  unicorn.reg_write(e.uc, UC_ARM_REG_LR, &lr);

  // Until an address no 32-bit PC reaches: with 0 a call to address 0 ended the run as if done.
  const uc_err status = unicorn.emu_start(e.uc, setup.entry, std::uint64_t{1} << 32, 0, 0);
  if (e.runnerFailed) {
    // The runner's own failure, whatever the program did after it: its answer never came.
    const std::uint32_t at = e.answering != nullptr ? e.answeringFrom : e.block;
    const std::string call = e.answering != nullptr
                                 ? "answering the program's call of " + e.answering->name
                                 : "running the program";
    e.run.exitCode.reset();
    e.run.stopped = false;
    e.run.fault = CpuFault{"runner-error", at, 0,
                           "the runner failed " + call + ": " + std::string(e.runnerWhat)};
    return std::move(e.run);
  }
  if (e.run.stopped && !e.run.fault && !e.run.exitCode) return std::move(e.run);
  if (status != UC_ERR_OK && !e.run.fault && !e.run.exitCode) {
    const std::uint32_t pc = e.Register(UC_ARM_REG_PC);
    e.run.fault =
        CpuFault{status == UC_ERR_INSN_INVALID ? "undefined-instruction" : "cpu-error", pc, 0,
                 std::string(status == UC_ERR_INSN_INVALID ? "an undefined instruction"
                                                           : unicorn.strerror(status))};
  }
  if (!e.run.fault && !e.run.exitCode) {
    const std::uint32_t pc = e.Register(UC_ARM_REG_PC);
    e.run.fault = CpuFault{"cpu-error", pc, 0, "the CPU stopped before the process ended"};
  }
  return std::move(e.run);
}

#endif

}  // namespace fw::emulator
