// The CPU: a few hand-assembled ARM routines show the calls, the exit and each fault the device
// would not forgive, with the PC where it happened.
#include "emulator/arm_cpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace fw::emulator {
namespace {

constexpr std::uint32_t CODE = 0x10000;
constexpr std::uint32_t DATA = 0x20000;
constexpr std::uint32_t READ_ONLY = 0x30000;
constexpr std::uint32_t STACK = 0x40000;
constexpr std::uint32_t THUNKS = 0x7FFF0000u;

// ARM encodings used below.
constexpr std::uint32_t MOV_R0_42 = 0xE3A0002A;
constexpr std::uint32_t BX_LR = 0xE12FFF1E;
constexpr std::uint32_t LDR_R0_R1 = 0xE5910000;   // ldr r0, [r1]
constexpr std::uint32_t LDRH_R0_R1 = 0xE1D100B0;  // ldrh r0, [r1]
constexpr std::uint32_t STR_R0_R1 = 0xE5810000;   // str r0, [r1]
constexpr std::uint32_t UDF = 0xE7F000F0;
constexpr std::uint32_t PUSH_R0 = 0xE52D0004;        // str r0, [sp, #-4]!
constexpr std::uint32_t BRANCH_BACK_1 = 0xEAFFFFFD;  // b to the instruction before
constexpr std::uint32_t PUSH_LR = 0xE52DE004;        // str lr, [sp, #-4]!
constexpr std::uint32_t BLX_R3 = 0xE12FFF33;
constexpr std::uint32_t POP_PC = 0xE49DF004;  // ldr pc, [sp], #4

struct Machine {
  GuestMemory memory;
  ImportTable table;
  CpuSetup setup;

  explicit Machine(const std::vector<std::uint32_t>& code, std::uint32_t stackSize = 0x4000) {
    EXPECT_TRUE(memory.Map(".text", CODE, PAGE_SIZE, ACCESS_READ | ACCESS_EXECUTE));
    EXPECT_TRUE(memory.Map(".data", DATA, PAGE_SIZE, ACCESS_READ | ACCESS_WRITE));
    EXPECT_TRUE(memory.Map(".rsrc", READ_ONLY, PAGE_SIZE, ACCESS_READ));
    EXPECT_TRUE(memory.Map("stack", STACK, stackSize, ACCESS_READ | ACCESS_WRITE));
    EXPECT_TRUE(memory.Map("imports", THUNKS, PAGE_SIZE, ACCESS_READ | ACCESS_EXECUTE));
    std::memcpy(memory.Load(CODE, 4 * static_cast<std::uint32_t>(code.size())), code.data(),
                4 * code.size());
    for (std::uint32_t i = 0; i < PAGE_SIZE / 4; ++i) {
      std::memcpy(memory.Load(THUNKS + 4 * i, 4), &THUNK_INSTRUCTION, 4);
    }
    setup.entry = CODE;
    setup.stackTop = STACK + stackSize;
    setup.stackLimit = STACK;
    setup.thunkBase = THUNKS;
    setup.codeBase = CODE;
    setup.codeSize = PAGE_SIZE;
    setup.checkAlignment = true;
  }
  CpuRun Run() {
    Expected<CpuRun> run = RunOnCpu(memory, setup);
    EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error());
    return run.ok() ? *run : CpuRun{};
  }
};

class ArmCpu : public testing::Test {
 protected:
  void SetUp() override {
    // In the words of the scripts that need the CPU, so that ctest names the reason once.
    if (!CpuAvailable()) {
      GTEST_SKIP() << "run --program: not in this build (no Unicorn): bash tools/setup.sh "
                      "installs it, then configure again";
    }
  }
};

TEST_F(ArmCpu, TheEntrysReturnEndsTheProcessWithItsR0) {
  Machine m({MOV_R0_42, BX_LR});
  const CpuRun run = m.Run();
  EXPECT_EQ(run.exitCode, 42u);
  EXPECT_FALSE(run.fault);
  EXPECT_EQ(run.instructions, 2u);
}

TEST_F(ArmCpu, AnImportIsAnsweredByItsHandlerWithTheArgumentsOfTheCall) {
  Machine m({PUSH_LR, BLX_R3, POP_PC});
  ImportHandler add = [](GuestCall& call) {
    return CallOutcome::Return(*call.Arg(0) + *call.Arg(1) + *call.Arg(2));
  };
  m.setup.thunks = {{"COREDLL.dll", "Add", &add}};
  m.setup.arguments[0] = 1;
  m.setup.arguments[1] = 20;
  m.setup.arguments[2] = 300;
  m.setup.arguments[3] = THUNKS;
  EXPECT_EQ(m.Run().exitCode, 321u);

  ImportHandler exits = [](GuestCall&) { return CallOutcome::Exit(7); };
  m.setup.thunks = {{"COREDLL.dll", "TerminateProcess", &exits}};
  EXPECT_EQ(m.Run().exitCode, 7u);
}

// blx to the thunk's address plus one: the import is reached in Thumb state, answered all the
// same, and returns to its ARM caller.
TEST_F(ArmCpu, AnImportCalledInThumbStateIsAnsweredAndReturns) {
  constexpr std::uint32_t ADD_R3_1 = 0xE2833001;  // add r3, r3, #1
  Machine m({PUSH_LR, ADD_R3_1, BLX_R3, POP_PC});
  ImportHandler answer = [](GuestCall&) { return CallOutcome::Return(77); };
  m.setup.thunks = {{"COREDLL.dll", "Sleep", &answer}};
  m.setup.arguments[3] = THUNKS;
  for (const bool checkAlignment : {true, false}) {
    m.setup.checkAlignment = checkAlignment;
    const CpuRun run = m.Run();
    EXPECT_FALSE(run.fault) << run.fault->what;
    EXPECT_EQ(run.exitCode, 77u);
  }
}

TEST_F(ArmCpu, AStopRequestEndsTheRunBeforeAnotherInstruction) {
  constexpr std::uint32_t BRANCH_TO_ITSELF = 0xEAFFFFFE;
  // A loop that makes no call, asked to stop at its thousandth block.
  {
    Machine m({BRANCH_TO_ITSELF});
    int asked = 0;
    m.setup.stopRequested = [&asked] { return ++asked >= 1000; };
    const CpuRun run = m.Run();
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.exitCode);
    EXPECT_FALSE(run.fault) << run.fault->what;
  }
  // A call that ends the process (a power cut in it, say): the undefined instruction after the
  // call never runs.
  for (const bool checkAlignment : {true, false}) {
    SCOPED_TRACE(checkAlignment ? "alignment checked" : "blocks counted");
    Machine m({PUSH_LR, BLX_R3, UDF});
    m.setup.checkAlignment = checkAlignment;
    bool gone = false;
    ImportHandler cut = [&gone](GuestCall&) {
      gone = true;
      return CallOutcome::Return(0);
    };
    m.setup.thunks = {{"COREDLL.dll", "DeviceIoControl", &cut}};
    m.setup.arguments[3] = THUNKS;
    m.setup.stopRequested = [&gone] { return gone; };
    const CpuRun run = m.Run();
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.fault) << run.fault->what;
    EXPECT_FALSE(run.exitCode);
  }
}

TEST_F(ArmCpu, AnExceptionInAHandlerEndsTheRunAsTheRunnersErrorAtTheCall) {
  Machine m({PUSH_LR, BLX_R3, POP_PC});
  ImportHandler fails = [](GuestCall&) -> CallOutcome { throw std::bad_alloc(); };
  m.setup.thunks = {{"COREDLL.dll", "wsprintfW", &fails}};
  m.setup.arguments[3] = THUNKS;
  const CpuRun run = m.Run();
  ASSERT_TRUE(run.fault);
  EXPECT_EQ(run.fault->reason, "runner-error");
  EXPECT_EQ(run.fault->pc, CODE + 4);
  EXPECT_EQ(run.fault->what,
            "the runner failed answering the program's call of wsprintfW: std::bad_alloc");
  EXPECT_FALSE(run.exitCode);
}

TEST_F(ArmCpu, WhatTheDeviceWouldNotForgiveStopsTheRunWithItsPc) {
  struct Case {
    const char* reason;
    std::vector<std::uint32_t> code;
    std::uint32_t r1;
    std::uint32_t pc;
  };
  const Case cases[] = {
      {"unaligned-access", {MOV_R0_42, LDR_R0_R1, BX_LR}, DATA + 2, CODE + 4},
      {"unaligned-access", {LDRH_R0_R1, BX_LR}, DATA + 1, CODE},
      {"write-protected", {MOV_R0_42, STR_R0_R1, BX_LR}, READ_ONLY, CODE + 4},
      {"unmapped-access", {LDR_R0_R1, BX_LR}, 0x50000, CODE},
      {"undefined-instruction", {MOV_R0_42, UDF}, 0, CODE + 4},
      {"stack-overflow", {PUSH_R0, BRANCH_BACK_1}, 0, CODE},
      {"unmapped-fetch", {0xE12FFF11 /* bx r1 */}, 0x60000, 0x60000},
      {"unmapped-fetch", {0xE12FFF11 /* bx r1 */}, 0, 0},  // a call through a null pointer
  };
  for (const bool checkAlignment : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.reason) + (checkAlignment ? " (alignment checked)" : ""));
      const std::string reason = c.reason;
      // Without the check an unaligned access goes through, as on a CPU that allows it.
      if (!checkAlignment && reason == "unaligned-access") continue;
      Machine m(c.code);
      m.setup.checkAlignment = checkAlignment;
      m.setup.arguments[1] = c.r1;
      const CpuRun run = m.Run();
      ASSERT_TRUE(run.fault);
      EXPECT_EQ(run.fault->reason, reason) << run.fault->what;
      // Without the trace a data access is placed only by the start of its block.
      const bool placedByBlock =
          !checkAlignment && reason != "undefined-instruction" && reason != "unmapped-fetch";
      EXPECT_EQ(run.fault->pc, placedByBlock ? CODE : c.pc) << run.fault->what;
      EXPECT_EQ(run.fault->pcExact, !placedByBlock);
      EXPECT_FALSE(run.exitCode);
    }
  }
}

TEST_F(ArmCpu, AnUnansweredImportOrABadArgumentStopsAtTheCall) {
  Machine m({PUSH_LR, BLX_R3, POP_PC});
  m.setup.arguments[3] = THUNKS;
  m.setup.thunks = {{"COREDLL.dll", "MessageBoxW", nullptr}};
  CpuRun run = m.Run();
  ASSERT_TRUE(run.fault);
  EXPECT_EQ(run.fault->reason, "unanswered-import");
  EXPECT_EQ(run.fault->pc, CODE + 4);
  EXPECT_NE(run.fault->what.find("MessageBoxW"), std::string::npos);

  ImportHandler bad = [](GuestCall& call) { return call.BadArgument("a null name"); };
  m.setup.thunks = {{"COREDLL.dll", "DeleteFileW", &bad}};
  run = m.Run();
  ASSERT_TRUE(run.fault);
  EXPECT_EQ(run.fault->reason, "bad-argument");
  EXPECT_EQ(run.fault->what, "DeleteFileW was passed a null name");

  // A fault of a kind of its own keeps its reason.
  ImportHandler overlapping = [](GuestCall&) {
    return CallOutcome::Fault("memcpy was passed overlapping ranges", "overlapping-copy");
  };
  m.setup.thunks = {{"COREDLL.dll", "memcpy", &overlapping}};
  run = m.Run();
  ASSERT_TRUE(run.fault);
  EXPECT_EQ(run.fault->reason, "overlapping-copy");
  EXPECT_EQ(run.fault->pc, CODE + 4);
}

// Each access the device refuses, after instructions in the same block that the placing must
// not take for it (the same address form, a conditional twin, the base changed in between).
TEST_F(ArmCpu, AnUnalignedAccessIsPlacedOnItsInstruction) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;  // the fault is at the last instruction
  };
  const Case cases[] = {
      {"word", {0xE5920000 /* ldr r0, [r2] */, 0xE5923004 /* ldr r3, [r2, #4] */, LDR_R0_R1}},
      {"halfword store", {0xE1C200B0 /* strh r0, [r2] */, 0xE1C100B0 /* strh r0, [r1] */}},
      {"doubleword at 4 mod 8", {MOV_R0_42, 0xE1C240D4 /* ldrd r4, [r2, #4] */}},
      {"doubleword store", {0xE5820000 /* str r0, [r2] */, 0xE1C240FC /* strd r4, [r2, #12] */}},
      {"swp", {0xE5920000, 0xE1013090 /* swp r3, r0, [r1] */}},
      {"ldm", {0xE8920018 /* ldm r2, {r3, r4} */, 0xE8910018 /* ldm r1, {r3, r4} */}},
      {"stm", {0xE5820000, 0xE8810018 /* stm r1, {r3, r4} */}},
      {"conditional twin",
       {0xE1500000 /* cmp r0, r0 */, 0x15910000 /* ldrne r0, [r1] */, 0x05913000 /* ldreq */}},
      {"base moved", {0xE5920000, 0xE2822002 /* add r2, r2, #2 */, 0xE5923000 /* ldr r3, [r2] */}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> code = c.code;
    code.push_back(BX_LR);
    Machine m(code);
    m.setup.arguments[1] = DATA + 1;
    m.setup.arguments[2] = DATA;
    const CpuRun run = m.Run();
    ASSERT_TRUE(run.fault);
    EXPECT_EQ(run.fault->reason, "unaligned-access") << run.fault->what;
    EXPECT_EQ(run.fault->pc, CODE + 4 * static_cast<std::uint32_t>(c.code.size() - 1))
        << run.fault->what;
    EXPECT_TRUE(run.fault->pcExact);
  }
  // Other faults of a data access are placed the same way: a read of memory that cannot be
  // read, a store to read-only memory, each after an access of the same form.
  for (const bool store : {false, true}) {
    SCOPED_TRACE(store ? "store" : "read");
    Machine m({store ? 0xE5820000 /* str r0, [r2] */ : 0xE5920000 /* ldr r0, [r2] */,
               store ? STR_R0_R1 : LDR_R0_R1, BX_LR});
    constexpr std::uint32_t EXECUTE_ONLY = 0x50000;
    ASSERT_TRUE(m.memory.Map("execute-only", EXECUTE_ONLY, PAGE_SIZE, ACCESS_EXECUTE));
    m.setup.arguments[1] = store ? READ_ONLY : EXECUTE_ONLY;
    m.setup.arguments[2] = DATA;
    const CpuRun run = m.Run();
    ASSERT_TRUE(run.fault);
    EXPECT_EQ(run.fault->reason, store ? "write-protected" : "unmapped-access") << run.fault->what;
    EXPECT_EQ(run.fault->pc, CODE + 4) << run.fault->what;
    EXPECT_TRUE(run.fault->pcExact);
  }

  // Without the check the CPU still refuses an unaligned swp, on its instruction.
  Machine m({0xE5920000, 0xE1013090, BX_LR});
  m.setup.checkAlignment = false;
  m.setup.arguments[1] = DATA + 1;
  m.setup.arguments[2] = DATA;
  const CpuRun run = m.Run();
  ASSERT_TRUE(run.fault);
  EXPECT_EQ(run.fault->reason, "unaligned-access");
  EXPECT_EQ(run.fault->pc, CODE + 4);
}

// The program runs in user mode: the system coprocessor, the debug one and the saved status are
// not its own, and writing the mode bits does not leave user mode.
TEST_F(ArmCpu, WhatUserModeMayNotDoIsAnUndefinedInstruction) {
  const std::vector<std::uint32_t> privileged[] = {
      {MOV_R0_42, 0xEE100F10 /* mrc p15, 0, r0, c0, c0, 0 */},
      {MOV_R0_42, 0xEE100E10 /* mrc p14, 0, r0, c0, c0, 0 */},
      {MOV_R0_42, 0xEE010F10 /* mcr p15, 0, r0, c1, c0, 0 */},
      {MOV_R0_42, 0xE14F0000 /* mrs r0, spsr */},
      {0xE321F0D3 /* msr cpsr_c, #0xd3 */, 0xEE100F10},
  };
  for (const std::vector<std::uint32_t>& code : privileged) {
    SCOPED_TRACE(code[1]);
    std::vector<std::uint32_t> program = code;
    program.push_back(BX_LR);
    Machine m(program);
    const CpuRun run = m.Run();
    ASSERT_TRUE(run.fault);
    EXPECT_EQ(run.fault->reason, "undefined-instruction") << run.fault->what;
    EXPECT_EQ(run.fault->pc, CODE + 4);
  }
}

// What a call may change is changed: after each answered import r1-r3, r12 and the flags hold
// values the program had not put there, different from one call to the next.
TEST_F(ArmCpu, AnAnsweredImportLeavesTheRegistersItMayChangeChanged) {
  constexpr std::uint32_t CMP_R0_R0 = 0xE1500000;
  constexpr std::uint32_t SAVE_REGISTERS = 0xE8A5100E;  // stmia r5!, {r1, r2, r3, r12}
  constexpr std::uint32_t MRS_R6 = 0xE10F6000;          // mrs r6, cpsr
  constexpr std::uint32_t SAVE_R6 = 0xE4856004;         // str r6, [r5], #4
  constexpr std::uint32_t MOV_R3_R7 = 0xE1A03007;       // r7 keeps the import's address over a call
  Machine m({PUSH_LR,
             0xE3A05802 /* mov r5, #DATA */,
             0xE1A07003 /* mov r7, r3 */,
             0xE3A0C007 /* mov r12, #7 */,
             CMP_R0_R0,
             BLX_R3,
             SAVE_REGISTERS,
             MRS_R6,
             SAVE_R6,
             0xE3A01001 /* mov r1, #1 */,
             0xE3A02002 /* mov r2, #2 */,
             MOV_R3_R7,
             0xE3A0C007,
             CMP_R0_R0,
             BLX_R3,
             SAVE_REGISTERS,
             MRS_R6,
             SAVE_R6,
             0xE3A00000 /* mov r0, #0 */,
             POP_PC});
  ImportHandler answer = [](GuestCall&) { return CallOutcome::Return(0); };
  m.setup.thunks = {{"COREDLL.dll", "GetLastError", &answer}};
  m.setup.arguments[1] = 1;
  m.setup.arguments[2] = 2;
  m.setup.arguments[3] = THUNKS;
  const CpuRun run = m.Run();
  ASSERT_EQ(run.exitCode, 0u) << (run.fault ? run.fault->what : "");
  std::uint32_t saved[2][5] = {};
  std::memcpy(saved, m.memory.Load(DATA, sizeof saved), sizeof saved);
  const std::uint32_t before[4] = {1, 2, THUNKS, 7};
  for (int call = 0; call < 2; ++call) {
    for (int i = 0; i < 4; ++i) EXPECT_NE(saved[call][i], before[i]) << call << " " << i;
    // cmp r0, r0 left Z and C set.
    EXPECT_NE(saved[call][4] & 0xF0000000u, 0x60000000u) << call;
    EXPECT_EQ(saved[call][4] & 0x1Fu, 0x10u) << "not in user mode";
  }
  for (int i = 0; i < 5; ++i) EXPECT_NE(saved[0][i], saved[1][i]) << i;
}

}  // namespace
}  // namespace fw::emulator
