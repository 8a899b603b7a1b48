// The ARM CPU the program runs on (Unicorn's emulated XScale), when the build has Unicorn and its
// library loads.
#include "emulator/arm_cpu.h"

#if defined(FW_HAVE_UNICORN)
#include "emulator/unicorn_library.h"
#endif

#include <cstdio>
#include <cstring>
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

// What each answered import leaves in a register the procedure call standard lets a call change
// (r1-r3, r12): a value of call and register, so that a program relying on one sees it changed.
std::uint32_t ClobberedRegisterValue(std::uint64_t call, unsigned reg) {
  return 0xC0000000u | (static_cast<std::uint32_t>(call & 0xFFFFF) << 8) | (reg & 0xFFu);
}

// The exception numbers Unicorn's ARM CPU raises (QEMU's EXCP_*).
constexpr std::uint32_t EXCEPTION_UNDEFINED = 1;
constexpr std::uint32_t EXCEPTION_SOFTWARE_INTERRUPT = 2;
constexpr std::uint32_t EXCEPTION_DATA_ABORT = 4;
constexpr std::uint32_t EXCEPTION_BREAKPOINT = 7;
constexpr std::uint32_t CPSR_THUMB = 1u << 5;
// How far below the stack's reserve an access still counts as running past it.
constexpr std::uint32_t STACK_GUARD = 64 * 1024;
// CE starts an application in user mode, ARM state, its condition flags clear.
constexpr std::uint32_t CPSR_USER_MODE = 0x10;
constexpr std::uint32_t CPSR_FLAGS = 0xF0000000u;

// Every address here is a guest's, within 32 bits.
std::string Hex(std::uint64_t value) { return GuestHex(static_cast<std::uint32_t>(value)); }

// One data access as a memory hook sees it.
struct Access {
  std::uint32_t address = 0;
  int size = 0;
  bool write = false;
  bool operator==(const Access&) const = default;
};

// Blocks run between two questions of the stop request: a power of two.
constexpr std::uint32_t STOP_CHECK_BLOCKS = 1024;

struct Engine {
  explicit Engine(const UnicornLibrary& library) : unicorn(library) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const UnicornLibrary& unicorn;
  uc_engine* uc = nullptr;
  GuestMemory* memory = nullptr;
  const CpuSetup* setup = nullptr;
  CpuRun run;
  std::uint64_t calls = 0;            // answered imports
  std::uint32_t blocksUnchecked = 0;  // blocks run since the stop request was last asked
  // Unicorn's PC register holds the start of the running block inside a memory hook: the block
  // and the data accesses made in it so far are what places a faulting access afterwards.
  std::uint32_t block = 0;
  std::uint32_t blockSize = 0;
  std::uint32_t accessesInBlock = 0;
  // The access that stopped the run and how many the block made before it.
  std::optional<Access> faultAccess;
  std::uint32_t faultAccessIndex = 0;
  // While one instruction is replayed to find the faulting one, hooks only note its first access.
  bool replaying = false;
  std::optional<Access> replayed;

  ~Engine() {
    if (uc != nullptr) unicorn.close(uc);
  }
  std::uint32_t Register(int which) const {
    std::uint32_t value = 0;
    unicorn.reg_read(uc, which, &value);
    return value;
  }
  void SetRegister(int which, std::uint32_t value) { unicorn.reg_write(uc, which, &value); }
  // r0-r15 by number.
  std::uint32_t Numbered(std::uint32_t n) const {
    if (n == 13) return Register(UC_ARM_REG_SP);
    if (n == 14) return Register(UC_ARM_REG_LR);
    if (n == 15) return Register(UC_ARM_REG_PC);
    return Register(UC_ARM_REG_R0 + static_cast<int>(n));
  }
  // False when the run had already stopped.
  bool Stop(CpuFault fault) {
    unicorn.emu_stop(uc);
    if (run.fault || run.exitCode) return false;
    run.fault = std::move(fault);
    return true;
  }
  // A data access the device refuses, stopped inside its block: placed on its instruction later.
  void StopAtAccess(CpuFault fault, const Access& access, std::uint32_t accessesBefore) {
    fault.pc = block;
    fault.pcExact = false;
    if (!Stop(std::move(fault))) return;
    faultAccess = access;
    faultAccessIndex = accessesBefore;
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

// How many data accesses (as the memory hooks count them) an ARM instruction makes: [least,
// most], the least 0 for a conditional one.
struct AccessRange {
  std::uint32_t least = 0;
  std::uint32_t most = 0;
};

AccessRange AccessesOf(std::uint32_t insn) {
  const std::uint32_t condition = insn >> 28;
  if (condition == 0xF) return {};  // pld, blx: none
  std::uint32_t count = 0;
  switch ((insn >> 25) & 7) {
    case 2:
      count = 1;  // ldr/str, byte or word
      break;
    case 3:
      count = (insn & 0x10) != 0 ? 0 : 1;  // with a register offset; bit 4 set is undefined
      break;
    case 0:
      if ((insn & 0x90) != 0x90) break;
      if ((insn & 0x60) == 0) {
        count = (insn & 0x0FB00FF0) == 0x01000090 ? 2 : 0;  // swp/swpb read and write; else mul
      } else {
        count = (insn & 0x00100040) == 0x40 ? 2 : 1;  // ldrd/strd two words; halfwords one
      }
      break;
    case 4:
      count = static_cast<std::uint32_t>(__builtin_popcount(insn & 0xFFFF));  // ldm/stm
      break;
    case 6:
      return {0, 16};  // ldc/stc: as the coprocessor takes them
    default:
      break;
  }
  return condition == 0xE ? AccessRange{count, count} : AccessRange{0, count};
}

bool ConditionPasses(std::uint32_t condition, std::uint32_t cpsr) {
  const bool n = (cpsr & 0x80000000u) != 0;
  const bool z = (cpsr & 0x40000000u) != 0;
  const bool c = (cpsr & 0x20000000u) != 0;
  const bool v = (cpsr & 0x10000000u) != 0;
  switch (condition) {
    case 0x0:
      return z;
    case 0x1:
      return !z;
    case 0x2:
      return c;
    case 0x3:
      return !c;
    case 0x4:
      return n;
    case 0x5:
      return !n;
    case 0x6:
      return v;
    case 0x7:
      return !v;
    case 0x8:
      return c && !z;
    case 0x9:
      return !c || z;
    case 0xA:
      return n == v;
    case 0xB:
      return n != v;
    case 0xC:
      return !z && n == v;
    case 0xD:
      return z || n != v;
    default:
      return true;
  }
}

bool IsDoublewordTransfer(std::uint32_t insn) {
  // ldrd/strd: cond 000P UIW0 Rn Rt imm 11S1 imm, S 0 load, 1 store.
  return (insn >> 28) != 0xF && (insn & 0x0E1000D0) == 0x000000D0;
}

// A coprocessor instruction for cp14 (the debug and performance unit): CE's applications run in
// user mode, where the XScale makes it undefined, but the emulated CPU runs some of them.
bool IsDebugCoprocessorAccess(std::uint32_t insn) {
  const std::uint32_t kind = (insn >> 25) & 7;  // 110 ldc/stc/mcrr/mrrc, 111 cdp/mcr/mrc
  return (kind == 6 || (kind == 7 && (insn & (1u << 24)) == 0)) && ((insn >> 8) & 0xF) == 14;
}

// An import's thunk is reached: its handler answers before the BX LR returns to the caller.
void OnThunk(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t /*size*/, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  if (e.replaying) return;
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
      e.SetRegister(UC_ARM_REG_R0, outcome.value);
      // A real call leaves these as it pleases; the program must not rely on them.
      ++e.calls;
      const int clobbered[4] = {UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12};
      for (unsigned i = 0; i < 4; ++i) {
        e.SetRegister(clobbered[i], ClobberedRegisterValue(e.calls, i == 3 ? 12 : i + 1));
      }
      const std::uint32_t cpsr = e.Register(UC_ARM_REG_CPSR);
      e.SetRegister(UC_ARM_REG_CPSR,
                    (cpsr & ~CPSR_FLAGS) | (static_cast<std::uint32_t>(e.calls & 0xF) << 28));
      // Reached in Thumb state (a BLX to the thunk's address with its low bit set), the thunk's
      // ARM BX LR would not decode: the call returns to its caller from here, in the caller's
      // state.
      if ((cpsr & CPSR_THUMB) != 0) {
        e.SetRegister(UC_ARM_REG_PC, e.Register(UC_ARM_REG_LR));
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
      e.Stop({outcome.reason.empty() ? "bad-argument" : outcome.reason, callSite, 0, outcome.what});
      break;
    case CallOutcome::Kind::Unsupported:
      e.Stop({"unsupported", callSite, 0, outcome.what});
      break;
  }
}

// Every block, in one hook: the program's own code counted, and a stop request met wherever the
// program runs, so that a loop that makes no call ends too.
void OnBlock(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t size, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  if (e.replaying) return;
  if (address - e.setup->codeBase < e.setup->codeSize) {
    e.block = static_cast<std::uint32_t>(address);
    e.blockSize = size;
    e.accessesInBlock = 0;
    // ARM-state code: four bytes an instruction.
    e.run.instructions += size / 4;
  }
  // A cut or an end comes in a call, and is met after it; between calls only a signal can ask,
  // and a thousand blocks are some microseconds.
  if (e.setup->stopRequested && (++e.blocksUnchecked & (STOP_CHECK_BLOCKS - 1)) == 0) {
    e.Guarded([&] { e.StopAsked(); });
  }
}

std::string AccessText(const Access& access) {
  return std::to_string(access.size) + "-byte " + (access.write ? "write to " : "read of ") +
         Hex(access.address);
}

constexpr char MISALIGNMENT[] = " (the device raises a datatype misalignment)";

// An unaligned access at pc (0: placed later, by the access), as the device refuses it.
CpuFault UnalignedFault(std::uint32_t pc, const Access& access) {
  return {"unaligned-access", pc, access.address,
          "an unaligned " + AccessText(access) + MISALIGNMENT};
}

void UnalignedAt(Engine& e, const Access& access, std::uint32_t accessesBefore) {
  if (e.replaying) {
    // A stop here would keep the replay's own hook from seeing the access.
    if (!e.replayed) e.replayed = access;
    e.unicorn.emu_stop(e.uc);
    return;
  }
  e.StopAtAccess(UnalignedFault(0, access), access, accessesBefore);
}

// The alignment check, on every data access: a mask and a count where nothing is wrong.
void OnAccess(uc_engine* /*uc*/, uc_mem_type type, std::uint64_t address, int size,
              std::int64_t /*value*/, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  if ((address & static_cast<std::uint64_t>(size - 1)) != 0) {
    UnalignedAt(e, {static_cast<std::uint32_t>(address), size, type == UC_MEM_WRITE},
                e.accessesInBlock);
  }
  ++e.accessesInBlock;
}

void OnAccessUnchecked(uc_engine* /*uc*/, uc_mem_type /*type*/, std::uint64_t /*address*/,
                       int /*size*/, std::int64_t /*value*/, void* /*user*/) {}

// Only while replaying: the replayed instruction's first access.
void OnReplayedAccess(uc_engine* /*uc*/, uc_mem_type type, std::uint64_t address, int size,
                      std::int64_t /*value*/, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  if (!e.replaying || e.replayed) return;
  e.replayed = Access{static_cast<std::uint32_t>(address), size, type == UC_MEM_WRITE};
  e.unicorn.emu_stop(e.uc);
}

// An ldrd/strd, before it runs: ARMv5TE wants its doubleword at a multiple of 8, which the
// memory hooks cannot see (they get two words).
void OnDoubleword(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t /*size*/, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  if (e.replaying) return;
  const std::uint32_t pc = static_cast<std::uint32_t>(address);
  const std::optional<std::uint32_t> insn = e.memory->ReadU32(pc);
  if (!insn || !IsDoublewordTransfer(*insn) ||
      !ConditionPasses(*insn >> 28, e.Register(UC_ARM_REG_CPSR))) {
    return;
  }
  const std::uint32_t rn = (*insn >> 16) & 0xF;
  const std::uint32_t base = rn == 15 ? pc + 8 : e.Numbered(rn);
  const std::uint32_t offset =
      (*insn & (1u << 22)) != 0 ? (((*insn >> 4) & 0xF0) | (*insn & 0xF)) : e.Numbered(*insn & 0xF);
  const bool pre = (*insn & (1u << 24)) != 0;
  const bool up = (*insn & (1u << 23)) != 0;
  const std::uint32_t at = pre ? (up ? base + offset : base - offset) : base;
  if (at % 8 == 0) return;
  const bool store = (*insn & 0x20) != 0;
  e.Stop(UnalignedFault(pc, {at, 8, store}));
}

void OnDebugCoprocessor(uc_engine* /*uc*/, std::uint64_t address, std::uint32_t /*size*/,
                        void* user) {
  Engine& e = *static_cast<Engine*>(user);
  if (e.replaying) return;
  const std::uint32_t pc = static_cast<std::uint32_t>(address);
  const std::optional<std::uint32_t> insn = e.memory->ReadU32(pc);
  if (!insn || !IsDebugCoprocessorAccess(*insn)) return;
  if (!ConditionPasses(*insn >> 28, e.Register(UC_ARM_REG_CPSR))) return;
  e.Stop({"undefined-instruction", pc, 0,
          "an undefined instruction (coprocessor 14, which user mode may not use)"});
}

bool OnInvalid(uc_engine* /*uc*/, uc_mem_type type, std::uint64_t address, int size,
               std::int64_t /*value*/, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
  const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
  const Access access{static_cast<std::uint32_t>(address), size, write};
  if (e.replaying) {
    if (!fetch && !e.replayed) e.replayed = access;
    return false;
  }
  const std::uint32_t at = access.address;
  const std::string accessText = AccessText(access);
  // The memory hook has seen every access but a read of an unmapped address.
  const bool counted = e.setup->checkAlignment && type != UC_MEM_READ_UNMAPPED;
  const std::uint32_t before = e.accessesInBlock - (counted && e.accessesInBlock > 0 ? 1 : 0);
  // A fetch faults at the address fetched; a data access at its instruction, found afterwards.
  const auto stop = [&](CpuFault fault) {
    if (fetch) {
      fault.pc = at;
      e.Stop(std::move(fault));
    } else {
      e.StopAtAccess(std::move(fault), access, before);
    }
  };
  const std::uint32_t limit = e.setup->stackLimit;
  if ((type == UC_MEM_READ_UNMAPPED || type == UC_MEM_WRITE_UNMAPPED) && at < limit &&
      limit - at <= STACK_GUARD) {
    stop({"stack-overflow", 0, at,
          "the stack ran past its reserve: a " + accessText + ", below " + Hex(limit)});
    return false;
  }
  const GuestRegion* region = e.memory->RegionOf(at);
  const std::string where = region != nullptr ? " (" + region->name + ")" : "";
  switch (type) {
    case UC_MEM_FETCH_UNMAPPED:
      stop({"unmapped-fetch", 0, at,
            "an instruction fetched from " + Hex(address) + ", where nothing is mapped"});
      break;
    case UC_MEM_FETCH_PROT:
      stop({"fetch-protected", 0, at,
            "an instruction fetched from " + Hex(address) + where + ", which is not executable"});
      break;
    case UC_MEM_WRITE_PROT:
      stop({"write-protected", 0, at, "a " + accessText + where + ", which is read-only"});
      break;
    case UC_MEM_READ_PROT:
      stop({"unmapped-access", 0, at, "a " + accessText + where + ", which cannot be read"});
      break;
    default:
      stop({"unmapped-access", 0, at, "a " + accessText + ", where nothing is mapped"});
      break;
  }
  return false;
}

void OnInterrupt(uc_engine* /*uc*/, std::uint32_t number, void* user) {
  Engine& e = *static_cast<Engine*>(user);
  if (e.replaying) {
    e.unicorn.emu_stop(e.uc);
    return;
  }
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
    case EXCEPTION_DATA_ABORT:
      // Without a memory management unit the CPU aborts only what its own alignment rule
      // refuses (an unaligned swp).
      e.Stop({"unaligned-access", pc, 0,
              std::string("an unaligned access the CPU refused") + MISALIGNMENT});
      break;
    case EXCEPTION_BREAKPOINT:
      e.Stop({"undefined-instruction", pc, 0, "a breakpoint instruction"});
      break;
    default:
      e.Stop({"cpu-error", pc, 0, "CPU exception " + std::to_string(number)});
      break;
  }
}

// Places a fault found inside a block on its instruction. The CPU stopped right after the
// faulting access, before that instruction changed a register, so replaying each instruction of
// the block alone from the registers as they are shows the one that makes that access; the
// count of the block's earlier accesses rules out those before it that would make it too.
void PlaceOnInstruction(Engine& e) {
  if (!e.faultAccess || !e.run.fault || e.blockSize == 0) return;
  const int numbered[17] = {
      UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,   UC_ARM_REG_R4,  UC_ARM_REG_R5,
      UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9,   UC_ARM_REG_R10, UC_ARM_REG_R11,
      UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_CPSR, UC_ARM_REG_PC};
  std::uint32_t saved[17] = {};
  for (int i = 0; i < 17; ++i) saved[i] = e.Register(numbered[i]);
  uc_hook hook = 0;
  if (e.unicorn.hook_add(e.uc, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                         reinterpret_cast<void*>(&OnReplayedAccess), &e, 1, 0) != UC_ERR_OK) {
    return;
  }
  // The block's code as translated has no instruction count, which a replay of one instruction
  // needs.
  e.unicorn.ctl(e.uc, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0));
  e.replaying = true;
  std::optional<std::uint32_t> found;
  int matches = 0;
  AccessRange before;
  for (std::uint32_t pc = e.block; pc - e.block < e.blockSize; pc += 4) {
    const std::optional<std::uint32_t> insn = e.memory->ReadU32(pc);
    if (!insn) break;
    if (before.least <= e.faultAccessIndex && e.faultAccessIndex <= before.most) {
      for (int i = 0; i < 16; ++i) e.SetRegister(numbered[i], saved[i]);
      e.replayed.reset();
      e.unicorn.emu_start(e.uc, pc, 0, 0, 1);
      if (e.replayed == e.faultAccess) {
        found = pc;
        ++matches;
      }
    }
    const AccessRange range = AccessesOf(*insn);
    before.least += range.least;
    before.most += range.most;
  }
  e.replaying = false;
  for (int i = 0; i < 17; ++i) e.SetRegister(numbered[i], saved[i]);
  if (matches == 1) {
    e.run.fault->pc = *found;
    e.run.fault->pcExact = true;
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
void GuardedDoubleword(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* user) {
  static_cast<Engine*>(user)->Guarded([&] { OnDoubleword(uc, address, size, user); });
}
void GuardedDebugCoprocessor(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* user) {
  static_cast<Engine*>(user)->Guarded([&] { OnDebugCoprocessor(uc, address, size, user); });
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
  // A region's access goes to Unicorn as its protection bits.
  static_assert(int{ACCESS_READ} == int{UC_PROT_READ} && int{ACCESS_WRITE} == int{UC_PROT_WRITE} &&
                int{ACCESS_EXECUTE} == int{UC_PROT_EXEC});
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
  // Over every address: a stop request must be met wherever the program runs.
  hooked = hooked && unicorn.hook_add(e.uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&OnBlock),
                                      &e, 1, 0) == UC_ERR_OK;
  hooked =
      hooked && unicorn.hook_add(e.uc, &hook, UC_HOOK_MEM_INVALID,
                                 reinterpret_cast<void*>(&GuardedInvalid), &e, 1, 0) == UC_ERR_OK;
  hooked =
      hooked && unicorn.hook_add(e.uc, &hook, UC_HOOK_INTR,
                                 reinterpret_cast<void*>(&GuardedInterrupt), &e, 1, 0) == UC_ERR_OK;
  if (setup.checkAlignment) {
    hooked =
        hooked && unicorn.hook_add(e.uc, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                                   reinterpret_cast<void*>(&GuardedAccess), &e, 1, 0) == UC_ERR_OK;
  } else if (setup.emptyAccessHook) {
    hooked = hooked &&
             unicorn.hook_add(e.uc, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                              reinterpret_cast<void*>(&OnAccessUnchecked), &e, 1, 0) == UC_ERR_OK;
  }
  // A hook on each word of the program's executable sections that reads as an instruction the
  // CPU would let through wrongly: a word of data that only looks like one is never run, and
  // costs nothing.
  for (const GuestRegion& region : memory.regions()) {
    if ((region.access & ACCESS_EXECUTE) == 0 || region.base < setup.codeBase ||
        region.base - setup.codeBase >= setup.codeSize) {
      continue;
    }
    const std::uint8_t* code = memory.Load(region.base, region.size);
    for (std::uint32_t offset = 0; offset + 4 <= region.size && hooked; offset += 4) {
      std::uint32_t word = 0;
      std::memcpy(&word, code + offset, 4);
      void* check = nullptr;
      if (setup.checkAlignment && IsDoublewordTransfer(word)) {
        check = reinterpret_cast<void*>(&GuardedDoubleword);
      } else if (IsDebugCoprocessorAccess(word)) {
        check = reinterpret_cast<void*>(&GuardedDebugCoprocessor);
      }
      if (check == nullptr) continue;
      const std::uint64_t at = std::uint64_t{region.base} + offset;
      hooked = unicorn.hook_add(e.uc, &hook, UC_HOOK_CODE, check, &e, at, at) == UC_ERR_OK;
    }
  }
  if (!hooked) return Unexpected("the CPU emulator refused a hook");

  // User mode first: the registers below are then the user mode's own.
  e.SetRegister(UC_ARM_REG_CPSR, CPSR_USER_MODE);
  const int argumentRegisters[4] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3};
  for (int i = 0; i < 4; ++i) e.SetRegister(argumentRegisters[i], setup.arguments[i]);
  e.SetRegister(UC_ARM_REG_SP, setup.stackTop);
  // The entry's return lands on the thunk after the imports'.
  e.SetRegister(UC_ARM_REG_LR,
                setup.thunkBase + 4 * static_cast<std::uint32_t>(setup.thunks.size()));

  // Until an address no 32-bit PC reaches: with 0 a call to address 0 ended the run as if done.
  const uc_err status = unicorn.emu_start(e.uc, setup.entry, GUEST_ADDRESS_SPACE, 0, 0);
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
  if (e.run.fault && !e.run.fault->pcExact && setup.checkAlignment) PlaceOnInstruction(e);
  return std::move(e.run);
}

#endif

}  // namespace fw::emulator
