// The emulated ARM CPU (an XScale, ARMv5TE) the program runs on, its imports trapped at addresses
// of their own and answered by the import table's handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/guest_memory.h"
#include "emulator/import_table.h"
#include "platform/host/expected.h"

namespace fw::emulator {

// What the device would not forgive, where the program did it.
struct CpuFault {
  // "unaligned-access", "undefined-instruction", "software-interrupt", "unmapped-fetch",
  // "unmapped-access", "write-protected", "fetch-protected", "stack-overflow", "bad-argument",
  // "unanswered-import", "overlapping-copy", "cpu-error"; "runner-error" when the runner itself
  // failed answering
  std::string reason;
  std::uint32_t pc = 0;       // the instruction, or the call of the import
  std::uint32_t address = 0;  // the data address an access went to, when there is one
  std::string what;           // one line
  // False when pc is only the start of the block that holds the instruction: Unicorn tracks
  // the PC of a data access only with a hook on every instruction, so an access fault is placed
  // by replaying its block's instructions, which can leave it there.
  bool pcExact = true;
};

struct CpuRun {
  std::optional<std::uint32_t>
      exitCode;  // the process ended (TerminateProcess, or its entry returned)
  std::optional<CpuFault> fault;
  std::uint64_t instructions = 0;
  // The process was ended from outside (CpuSetup::stopRequested): no instruction ran after.
  bool stopped = false;
};

// One import as the program's import table names it, with the runner's answer (null: none).
struct ImportThunk {
  std::string library;
  std::string name;
  const ImportHandler* handler = nullptr;
};

struct CpuSetup {
  std::uint32_t entry = 0;
  std::uint32_t arguments[4] = {};  // r0-r3 at the entry
  std::uint32_t stackTop = 0;       // the initial sp
  std::uint32_t stackLimit = 0;     // the lowest stack address; below it is the guard
  std::uint32_t thunkBase = 0;      // where the thunks are mapped (executable, in memory)
  std::vector<ImportThunk> thunks;  // thunk i at thunkBase + 4 i; one more after them: the return
  std::uint32_t codeBase = 0;       // the program's code, whose instructions are counted
  std::uint32_t codeSize = 0;
  // Trap 2- and 4-byte accesses (swp and ldm/stm included) off their size, ldrd/strd off 8.
  bool checkAlignment = true;
  // For the benchmark alone: a memory hook that checks nothing, to tell the hook's own cost from
  // the check's. Ignored when checkAlignment is set.
  bool emptyAccessHook = false;
  // Asked every 1,024 blocks and after every answered import: true ends the run there
  // (the power is gone, the process was ended). Empty: never.
  std::function<bool()> stopRequested;
};

// Whether this build has the CPU, and if not, the one line that says so.
bool CpuAvailable();
std::string CpuUnavailableText();
// The CPU and the emulator's version, for --version ("Unicorn 2.0.1's XScale PXA255").
std::string CpuName();

// The instruction each thunk holds: BX LR, so an answered call returns to its caller.
constexpr std::uint32_t THUNK_INSTRUCTION = 0xE12FFF1Eu;

// Runs the program from setup.entry, in user mode as CE runs applications, until the process
// ends or faults. memory's regions are the whole address space. An error only when the CPU
// itself cannot be set up.
Expected<CpuRun> RunOnCpu(GuestMemory& memory, const CpuSetup& setup);

}  // namespace fw::emulator
