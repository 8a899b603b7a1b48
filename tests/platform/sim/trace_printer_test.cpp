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

std::vector<std::string> PrintedLines(const TestDevice& d) {
  std::vector<std::string> lines;
  std::istringstream trace(d.trace());
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  return lines;
}

TEST(SimTraceTest, NamesHandlesRequestsAndTheFaultsThatAnswered) {
  TestDeviceOptions options;
  options.faults = {{FaultKind::Write, 1, 1536, 1}};  // the first write of sector 1536 fails
  TestDevice d(options);
  SimPlatform& p = d.platform();
  const std::uint32_t nor1 = LoadFlashDriver(d, 1);
  ASSERT_NE(nor1, 0u);
  const Handle flash1 = OpenDevice(p, u"NOR1:");
  std::uint32_t block = 12;  // the first past the reserved area of these small chips
  std::uint32_t number = 0;
  std::vector<std::uint8_t> sector(1536, 0);
  EXPECT_NE(p.ControlDevice(flash1, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr), 0);
  EXPECT_NE(p.ControlDevice(flash1, GET_SECTOR_SIZE, nullptr, 0, &number, 4, nullptr), 0);
  EXPECT_EQ(p.ControlDevice(flash1, WRITE_SECTOR, sector.data(), 1536, nullptr, 0, nullptr), 0);
  EXPECT_NE(p.ControlDevice(flash1, READ_SECTOR, nullptr, 0, sector.data(), 1536, nullptr), 0);
  // Buffers a request does not take are shown, and so is a code the driver does not know.
  EXPECT_EQ(p.ControlDevice(flash1, ERASE_BLOCK, nullptr, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(p.ControlDevice(flash1, 12345, nullptr, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(p.CloseObject(flash1), 1);
  EXPECT_EQ(p.CloseObject(flash1), 0);  // closed: the number is all there is
  RegKey parent = 0;
  RegKey key = 0;
  p.OpenRegistryKey(ROOT_LOCAL_MACHINE, u"SOFTWARE", &parent);
  p.CreateRegistryKey(parent, u"QUENVIK", &key);
  p.CloseRegistryKey(key);
  EXPECT_NE(p.UnloadDeviceDriver(nor1), 0);
  p.ConsolePrint(std::u16string_view(u"\\norfmd1.dll \"done\"\n"));
  p.Pause(100);

  const std::vector<std::string> lines = PrintedLines(d);
  ASSERT_EQ(lines.size(), 16u) << d.trace();
  EXPECT_EQ(lines[0], "LoadDeviceDriver(\"Drivers\\BuiltIn\\NORFMD1\", 0) = " +
                          std::to_string(nor1) + ", \"NOR1:\"");
  EXPECT_EQ(lines[1],
            "OpenFileOrDevice(\"NOR1:\", 0xc0000000, 0, 3, 0) = " + std::to_string(flash1));
  EXPECT_EQ(lines[2], "ControlDevice(\"NOR1:\", ERASE_BLOCK block 12) = 1");
  EXPECT_EQ(lines[3], "ControlDevice(\"NOR1:\", GET_SECTOR_SIZE) = 1");
  EXPECT_EQ(lines[4], "ControlDevice(\"NOR1:\", WRITE_SECTOR sector 1536) = 0  <- injected fault");
  EXPECT_EQ(lines[5], "ControlDevice(\"NOR1:\", READ_SECTOR sector 1536) = 1");
  EXPECT_EQ(lines[6], "ControlDevice(\"NOR1:\", ERASE_BLOCK (null, 0, null, 0)) = 0");
  EXPECT_EQ(lines[7], "ControlDevice(\"NOR1:\", code 12345, null, 0, null, 0) = 0");
  EXPECT_EQ(lines[8], "CloseObject(\"NOR1:\") = 1");
  EXPECT_EQ(lines[9], "CloseObject(handle " + std::to_string(flash1) + ") = 0");
  EXPECT_EQ(lines[10],
            "OpenRegistryKey(HKEY_LOCAL_MACHINE, \"SOFTWARE\") = 0, key " + std::to_string(parent));
  EXPECT_EQ(lines[11],
            "CreateRegistryKey([SOFTWARE], \"QUENVIK\") = 0, key " + std::to_string(key));
  EXPECT_EQ(lines[12], "CloseRegistryKey([SOFTWARE\\QUENVIK]) = 0");
  EXPECT_EQ(lines[13], "UnloadDeviceDriver(NOR1:) = 1");
  EXPECT_EQ(lines[14], "ConsolePrint(\"\\norfmd1.dll \\\"done\\\"\\n\")");
  EXPECT_EQ(lines[15], "Pause(100)");
}

TEST(SimTraceTest, CallsAfterThePowerCutAreMarked) {
  TestDeviceOptions options;
  options.faults = {{FaultKind::PowerFile, 0, 0, 0}};  // the first file write cuts the power
  TestDevice d(options);
  SimPlatform& p = d.platform();
  const Handle file = Create(p, u"\\NANDFlash\\lan1");
  EXPECT_FALSE(WriteText(p, file, u"a"));
  EXPECT_EQ(p.FlushFile(file), 0);
  p.Pause(100);
  const std::vector<std::string> lines = PrintedLines(d);
  ASSERT_EQ(lines.size(), 4u) << d.trace();
  EXPECT_EQ(lines[1],
            "WriteToFile(\"\\NANDFlash\\lan1\", [2 bytes]) = 0, written 0  <- injected fault");
  EXPECT_EQ(lines[2], "FlushFile(\"\\NANDFlash\\lan1\") = 0  (no power: did nothing)");
  EXPECT_EQ(lines[3], "Pause(100)  (no power: did nothing)");
}

TEST(SimTraceTest, AMoveNamesBothPathsAndARemovalOrMoveThePowerCutStruckIsMarked) {
  TestDeviceOptions options;
  options.faults = {{FaultKind::PowerFile, 0, 2, 0}};  // the third file change cuts the power
  TestDevice d(options);
  SimPlatform& p = d.platform();
  EXPECT_EQ(p.RenameFile(u"\\NANDFlash\\lan1", u"\\NANDFlash\\lan1.old"), 1);
  EXPECT_EQ(p.RenameFile(u"\\NANDFlash\\none", u"\\NANDFlash\\lan1"), 0);
  EXPECT_EQ(p.RemoveFile(u"\\NANDFlash\\lan2"), 0);
  EXPECT_EQ(p.RenameFile(u"\\NANDFlash\\lan1.old", u"\\NANDFlash\\lan1"), 0);
  const std::vector<std::string> lines = PrintedLines(d);
  ASSERT_EQ(lines.size(), 4u) << d.trace();
  EXPECT_EQ(lines[0], "RenameFile(\"\\NANDFlash\\lan1\", \"\\NANDFlash\\lan1.old\") = 1");
  EXPECT_EQ(lines[1], "RenameFile(\"\\NANDFlash\\none\", \"\\NANDFlash\\lan1\") = 0");
  EXPECT_EQ(lines[2], "RemoveFile(\"\\NANDFlash\\lan2\") = 0  <- injected fault");
  EXPECT_EQ(lines[3],
            "RenameFile(\"\\NANDFlash\\lan1.old\", \"\\NANDFlash\\lan1\") = 0  (no power: did "
            "nothing)");

  const std::vector<SimCall> moves = CallsOf(d, SimOp::RenameFile);
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].path, u"\\NANDFlash\\lan1");
  EXPECT_EQ(moves[0].newPath, u"\\NANDFlash\\lan1.old");
  EXPECT_EQ(moves[0].result, 1);
  EXPECT_FALSE(moves[1].faulted) << "refused, with the power there";
  EXPECT_TRUE(moves[2].poweredOff);
  EXPECT_TRUE(d.FileExists(u"\\NANDFlash\\lan2"));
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
    EXPECT_EQ(erase.inNumber, 13u) << "the block the request names";
  }
  EXPECT_EQ(erases[0].result, 0);
  EXPECT_TRUE(erases[0].faulted) << "the injected fault answered";
  EXPECT_NE(erases[1].result, 0);
  EXPECT_FALSE(erases[1].faulted);
  EXPECT_EQ(calls[4].op, SimOp::CloseObject);
  EXPECT_EQ(calls[4].object, flash1);

  // The trace is the record printed, a line a call.
  std::istringstream trace(d.trace());
  TracePrinter printer;
  std::size_t n = 0;
  for (std::string line; std::getline(trace, line); ++n) {
    ASSERT_LT(n, calls.size());
    EXPECT_EQ(line, printer.Line(calls[n]));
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
