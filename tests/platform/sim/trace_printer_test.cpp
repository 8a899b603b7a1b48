// The record of the calls made and the trace printed from it.
#include "platform/sim/trace_printer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tests/platform/sim/sim_test_helpers.h"

namespace fw::sim {
namespace {
using namespace nor_request;
using test::CallsOf;
using test::TestDevice;
using test::TestDeviceOptions;

TEST(SimTraceTest, EveryCallIsOneLineWithItsArgumentsAndResult) {
  TestDevice d;
  SimPlatform& p = d.platform();
  ASSERT_NE(LoadFlashDriver(d, 1), 0u);
  const Handle flash1 = OpenDevice(p, u"NOR1:");
  p.ConsolePrint(std::u16string_view(u"\\norfmd1.dll \"done\"\n"));
  p.Pause(100);
  RegKey key = 0;
  p.OpenRegistryKey(ROOT_LOCAL_MACHINE, u"SOFTWARE\\QUENVIK", &key);
  std::vector<std::string> lines;
  std::istringstream trace(d.trace());
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_THAT(lines[0],
              ::testing::StartsWith("LoadDeviceDriver(\"Drivers\\BuiltIn\\NORFMD1\", 0) = "));
  EXPECT_EQ(lines[1],
            "OpenFileOrDevice(\"NOR1:\", 0xc0000000, 0, 3, 0) = " + std::to_string(flash1));
  EXPECT_EQ(lines[2], "ConsolePrint(\"\\norfmd1.dll \\\"done\\\"\\n\")");
  EXPECT_EQ(lines[3], "Pause(100)");
  EXPECT_EQ(lines[4],
            "OpenRegistryKey(0x80000002, \"SOFTWARE\\QUENVIK\") = 0, key " + std::to_string(key));
}

TEST(SimCallRecordTest, EachCallIsRecordedWithWhatItWasGivenAndWhatAnsweredIt) {
  TestDeviceOptions options;
  options.faults = {{FaultKind::Erase, 1, 13, 1}};  // the first erase of block 13 fails
  TestDevice d(options);
  SimPlatform& p = d.platform();
  const std::uint32_t nor1 = LoadFlashDriver(d, 1);
  ASSERT_NE(nor1, 0u);
  const Handle flash1 = OpenDevice(p, u"NOR1:");
  const std::uint32_t block = 13;
  EXPECT_EQ(p.ControlDevice(flash1, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr), 0);
  EXPECT_NE(p.ControlDevice(flash1, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr), 0);
  EXPECT_EQ(p.CloseObject(flash1), 1);

  const std::vector<SimCall>& calls = d.calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].op, SimOp::LoadDeviceDriver);
  EXPECT_EQ(calls[0].path, u"Drivers\\BuiltIn\\NORFMD1");
  EXPECT_EQ(calls[0].result, nor1);
  EXPECT_EQ(calls[0].nameOut, u"NOR1:");
  EXPECT_EQ(calls[1].op, SimOp::OpenFileOrDevice);
  EXPECT_EQ(calls[1].path, u"NOR1:");
  EXPECT_EQ(calls[1].code, READ_WRITE);
  EXPECT_EQ(calls[1].creation, CREATION_OPEN_EXISTING);
  EXPECT_EQ(calls[1].result, flash1);
  const std::vector<SimCall> erases = CallsOf(d, SimOp::ControlDevice);
  ASSERT_EQ(erases.size(), 2u);
  for (const SimCall& erase : erases) {
    EXPECT_EQ(erase.object, flash1);
    EXPECT_EQ(erase.code, ERASE_BLOCK);
    EXPECT_TRUE(erase.in.given);
    EXPECT_EQ(erase.in.size, 4u);
    EXPECT_FALSE(erase.out.given);
  }
  EXPECT_EQ(erases[0].result, 0);
  EXPECT_TRUE(erases[0].faulted) << "the injected fault answered";
  EXPECT_NE(erases[1].result, 0);
  EXPECT_FALSE(erases[1].faulted);
  EXPECT_EQ(calls[4].op, SimOp::CloseObject);
  EXPECT_EQ(calls[4].object, flash1);

  // The trace is the record printed, a line a call.
  std::istringstream trace(d.trace());
  std::size_t n = 0;
  for (std::string line; std::getline(trace, line); ++n) {
    ASSERT_LT(n, calls.size());
    EXPECT_EQ(line, TraceLine(calls[n]));
  }
  EXPECT_EQ(n, calls.size());
}

TEST(SimCallRecordTest, ThePowerCutIsTheFaultOfTheCallItStruckAndLaterCallsDoNothing) {
  TestDeviceOptions options;
  options.faults = {{FaultKind::PowerFile, 0, 1, 0}};  // the power fails on the second file write
  TestDevice d(options);
  SimPlatform& p = d.platform();
  const Handle file = Create(p, u"\\NANDFlash\\lan1");
  EXPECT_TRUE(WriteText(p, file, u"a"));
  EXPECT_FALSE(WriteText(p, file, u"b"));
  EXPECT_EQ(p.CloseObject(file), 0);
  const std::vector<SimCall> writes = CallsOf(d, SimOp::WriteToFile);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_FALSE(writes[0].faulted);
  EXPECT_EQ(writes[0].sizeOut, 2u);
  EXPECT_TRUE(writes[1].faulted);
  EXPECT_FALSE(writes[1].poweredOff) << "the power was there when it began";
  EXPECT_EQ(writes[1].sizeOut, 0u);
  const std::vector<SimCall> closes = CallsOf(d, SimOp::CloseObject);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_TRUE(closes[0].poweredOff);
  EXPECT_FALSE(closes[0].faulted);
}

}  // namespace
}  // namespace fw::sim
