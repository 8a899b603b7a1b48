// The simulated device as a whole: stores, programs, the flash board's wiring and the power,
// checked through the Platform operations the updater calls.
#include "platform/sim/sim_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>

#include "platform/sim/device_folder.h"
#include "tests/platform/sim/sim_test_helpers.h"
#include "tests/support/temp_folder.h"

namespace fw::sim {
namespace {
namespace fs = std::filesystem;
using namespace nor_request;
using test::TempFolder;
using test::TestDevice;
using test::TestDeviceOptions;
using ::testing::HasSubstr;

TEST(SimStoresTest, DismountingNandfsTakesNandFlashAwayForTheRun) {
  TestDevice d;
  SimPlatform& p = d.platform();
  EXPECT_EQ(p.OpenStorageStore(u"USB1:"), INVALID_HANDLE);
  const Handle disk = p.OpenStorageStore(u"DSK1:");
  const Handle nand = p.OpenStorageStore(u"nandfs");
  ASSERT_NE(disk, INVALID_HANDLE);
  ASSERT_NE(nand, INVALID_HANDLE);
  const Handle open = Create(p, u"\\NANDFlash\\open");
  ASSERT_NE(open, INVALID_HANDLE);

  EXPECT_EQ(p.DismountStorageStore(disk), 1);
  const Handle still =
      p.OpenFileOrDevice(u"\\NANDFlash\\lan1", ACCESS_READ, 0, CREATION_OPEN_EXISTING, 0);
  EXPECT_NE(still, INVALID_HANDLE) << "DSK1: leaves the files alone";
  EXPECT_EQ(p.CloseObject(still), 1);
  EXPECT_EQ(p.DismountStorageStore(nand), 1);
  EXPECT_EQ(p.DismountStorageStore(nand), 0) << "already dismounted";
  EXPECT_TRUE(d.platform().storeDismounted(u"NANDFS"));
  EXPECT_EQ(p.OpenFileOrDevice(u"\\NANDFlash\\lan1", ACCESS_READ, 0, CREATION_OPEN_EXISTING, 0),
            INVALID_HANDLE);
  EXPECT_EQ(Create(p, u"\\nandflash\\lan1"), INVALID_HANDLE);
  EXPECT_EQ(p.RemoveFile(u"\\NANDFlash\\lan1"), 0);
  EXPECT_FALSE(WriteText(p, open, u"x")) << "a file open on the store is gone with it";
  Handle process = 0;
  EXPECT_EQ(p.StartProgram(u"\\NANDFlash\\hmi\\panel.exe", u"", 0, &process), 0);
  const Handle elsewhere = Create(p, u"\\norfmd1.dll");
  EXPECT_NE(elsewhere, INVALID_HANDLE);
  for (Handle h : {disk, nand, open, elsewhere}) EXPECT_EQ(p.CloseObject(h), 1);
  EXPECT_TRUE(d.FileExists(u"\\NANDFlash\\lan1"));

  d.Restart();
  const Handle again = d.platform().OpenFileOrDevice(u"\\NANDFlash\\lan1", ACCESS_READ, 0,
                                                     CREATION_OPEN_EXISTING, 0);
  EXPECT_NE(again, INVALID_HANDLE) << "a restart mounts the store again";
  d.platform().CloseObject(again);

  d.platform().state().stores.clear();
  d.Restart();
  EXPECT_EQ(d.platform().OpenStorageStore(u"NANDFS"), INVALID_HANDLE);
}

TEST(SimProgramsTest, RebootProgramRunsForThreePollsAndOthersEndAtOnce) {
  TestDevice d;
  SimPlatform& p = d.platform();
  Handle reboot = 0;
  ASSERT_EQ(p.StartProgram(u"\\windows\\reboot.exe", u"1", PROCESS_NEW_CONSOLE, &reboot), 1);
  std::vector<std::uint32_t> codes;
  std::uint32_t code = EXIT_CODE_STILL_ACTIVE;
  while (code == EXIT_CODE_STILL_ACTIVE && codes.size() < 10) {
    ASSERT_EQ(p.QueryExitCode(reboot, &code), 1);
    codes.push_back(code);
    p.Pause(100);
  }
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{EXIT_CODE_STILL_ACTIVE, EXIT_CODE_STILL_ACTIVE,
                                               EXIT_CODE_STILL_ACTIVE, 0}));
  EXPECT_EQ(d.platform().pauses(), (std::vector<std::uint32_t>(4, 100)));
  EXPECT_TRUE(d.platform().rebootRequested());
  EXPECT_EQ(d.platform().state().rebootRequests, 1u);
  EXPECT_EQ(p.CloseObject(reboot), 1);
  EXPECT_EQ(p.QueryExitCode(reboot, &code), 0) << "closed";

  Handle other = 0;
  ASSERT_EQ(p.StartProgram(u"\\NANDFlash\\hmi\\panel.exe", u"", 0, &other), 1);
  ASSERT_EQ(p.QueryExitCode(other, &code), 1);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(p.StartProgram(u"\\windows\\missing.exe", u"", 0, &other), 0);
  EXPECT_EQ(p.StartProgram(u"\\windows", u"", 0, &other), 0) << "a folder is no program";
  EXPECT_EQ(d.platform().state().rebootRequests, 1u);
}

TEST(SimProgramsTest, PausesInALoopAreCountedWithoutBeingKeptEachOne) {
  TestDevice d;
  const std::size_t count = SimPlatform::MAX_KEPT_PAUSES + 1000;
  for (std::size_t i = 0; i < count; ++i) d.platform().Pause(2);
  EXPECT_EQ(d.platform().pauses(), std::vector<std::uint32_t>(SimPlatform::MAX_KEPT_PAUSES, 2));
  EXPECT_EQ(d.platform().deviceTime().pauseMillis, 2 * count);
}

TEST(SimProgramsTest, TheTraceStopsAtItsCountOrItsBytesWithALineThatSaysSo) {
  struct Case {
    std::uint64_t maxCalls;
    std::uint64_t maxBytes;
    const char* trace;
  };
  // "Pause(1)\n" is 9 bytes.
  const Case cases[] = {
      {3, MAX_TRACE_BYTES,
       "Pause(1)\nPause(1)\nPause(1)\n(the trace stops here: the run made more than 3 calls)\n"},
      {MAX_TRACED_CALLS, 27,
       "Pause(1)\nPause(1)\nPause(1)\n(the trace stops here: the next line would take it past 27 "
       "bytes)\n"},
      {MAX_TRACED_CALLS, 8, "(the trace stops here: the next line would take it past 8 bytes)\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder("fw-trace-bound");
    const fs::path dir = folder.path() / "dev";
    ASSERT_TRUE(InitDeviceFolder(dir, {}).ok());
    ScriptedConsole console;
    std::ostringstream trace;
    SimOptions options;
    options.console = &console;
    options.trace = &trace;
    options.maxTracedCalls = c.maxCalls;
    options.maxTraceBytes = c.maxBytes;
    Expected<std::unique_ptr<SimPlatform>> opened = SimPlatform::Open(dir, std::move(options));
    ASSERT_TRUE(opened.ok()) << opened.error();
    for (int i = 0; i < 10; ++i) (*opened)->Pause(1);
    EXPECT_EQ(trace.str(), c.trace);
    EXPECT_EQ((*opened)->deviceTime().pauseMillis, 10u);
  }
}

TEST(SimFlashBoardTest, ALowLevelFormatWipesTheNandFileSystemButKeepsItsFolder) {
  TestDevice d;
  SimPlatform& p = d.platform();
  ASSERT_EQ(p.CloseObject(Create(p, u"\\NANDFlash\\secret", ATTRIBUTE_HIDDEN)), 1);
  // Made hidden as the updater makes it, before its driver loads and holds it.
  ASSERT_EQ(p.CloseObject(Create(p, u"\\norfmd1.dll", ATTRIBUTE_HIDDEN)), 1);
  ASSERT_NE(LoadFlashDriver(d, 1), 0u);
  const Handle flash1 = OpenDevice(p, u"NOR1:");
  for (std::uint32_t block = 0; block < 2048; ++block) {
    ASSERT_NE(p.ControlDevice(flash1, ERASE_NAND_BLOCK, &block, 4, nullptr, 0, nullptr), 0);
    if (block == 2046) {
      EXPECT_TRUE(d.FileExists(u"\\NANDFlash\\lan1")) << "not before the last";
    }
  }
  EXPECT_TRUE(fs::is_directory(d.HostPath(u"\\NANDFlash")));
  EXPECT_TRUE(fs::is_empty(d.HostPath(u"\\NANDFlash")));
  EXPECT_TRUE(d.FileExists(u"\\Windows\\reboot.exe"));
  EXPECT_EQ(d.platform().state().hiddenFiles, std::vector<std::u16string>{u"\\norfmd1.dll"});
  EXPECT_EQ(d.platform().state().nandFormats, 1u);
}

// Without the runner's notices (the updater's own tests) the claim fails at once; with them (the
// runner under --no-wait) the device would wait there for ever, so the run stops in the claim.
TEST(SimFlashBoardTest, AClaimMarkerLeftSetIsNotWaitedForWithoutRealPauses) {
  for (const bool notices : {true, false}) {
    TempFolder temp;
    InitOptions init;
    init.geometry = test::SMALL_CHIPS;
    const Expected<void> made = InitDeviceFolder(temp.path(), init);
    ASSERT_TRUE(made) << made.error();
    ScriptedConsole console;
    std::ostringstream waitNotices;
    SimOptions options;
    options.console = &console;
    options.waitNotices = notices ? &waitNotices : nullptr;
    auto opened = SimPlatform::Open(temp.path(), options);
    ASSERT_TRUE(opened) << opened.error();
    std::unique_ptr<SimPlatform> device = std::move(*opened);
    device->state().claimMarker = 0x5A5A5A5A;  // as an earlier run's driver left it
    device->registry().SetText(u"Drivers\\BuiltIn\\NORFMD1", u"Dll", u"fsdcs.dll");
    device->registry().SetText(u"Drivers\\BuiltIn\\NORFMD1", u"Prefix", u"NOR");
    ASSERT_NE(device->LoadDeviceDriver(u"Drivers\\BuiltIn\\NORFMD1", 0), 0u);
    const Handle flash1 = OpenDevice(*device, u"NOR1:");
    EXPECT_EQ(device->ControlDevice(flash1, CLAIM_FLASH, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(device->state().claimMarker, 0x5A5A5A5Au);
    EXPECT_EQ(device->processStop(), notices ? ProcessStop::WaitsForever : ProcessStop::None);
    EXPECT_EQ(waitNotices.str(), "") << "the runner says why the run stops";
    // Nothing after the wait happens: a waiting process makes no more requests.
    const std::uint32_t block = 15;
    EXPECT_EQ(device->ControlDevice(flash1, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr),
              notices ? 0 : 1);
    ASSERT_TRUE(device->Save());
    EXPECT_EQ(device->state().loadedDevices.size(), device->state().bootDevices.size() + 1)
        << "not restarted: the flash driver stays loaded";
  }
}

// What an update has made when the power or its process goes: flash 1's driver loaded and open,
// flash 2's registered, a settings file open for writing.
void BeginUpdate(TestDevice& d, Handle* flash1, Handle* file) {
  ASSERT_NE(LoadFlashDriver(d, 1), 0u);
  RegisterFlashDriver(d, 2);
  *flash1 = OpenDevice(d.platform(), u"NOR1:");
  *file = Create(d.platform(), u"\\NANDFlash\\lan1");
  ASSERT_NE(*file, INVALID_HANDLE);
}

// Everything an updater could still try once the power is gone; none of it may reach the device.
void TryEverything(TestDevice& d, Handle file, Handle flash1) {
  SimPlatform& p = d.platform();
  RegKey key = 0;
  EXPECT_NE(p.CreateRegistryKey(ROOT_LOCAL_MACHINE, u"After", &key), REG_SUCCESS);
  EXPECT_NE(p.OpenRegistryKey(ROOT_LOCAL_MACHINE, u"SOFTWARE\\QUENVIK", &key), REG_SUCCESS);
  EXPECT_EQ(p.OpenFileOrDevice(u"\\after", ACCESS_WRITE, 0, CREATION_ALWAYS, 0), INVALID_HANDLE);
  EXPECT_FALSE(WriteText(p, file, u"late"));
  EXPECT_EQ(p.FlushFile(file), 0);
  EXPECT_EQ(p.RemoveFile(u"\\NANDFlash\\lan1"), 0);
  EXPECT_EQ(p.RenameFile(u"\\NANDFlash\\lan2", u"\\NANDFlash\\moved"), 0);
  const std::uint32_t block = 15;
  EXPECT_EQ(p.ControlDevice(flash1, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr), 0);
  EXPECT_EQ(p.LoadDeviceDriver(u"Drivers\\BuiltIn\\NORFMD2", 0), 0u);
  DeviceInfoRecord record{};
  record.size = DEVICE_INFO_RECORD_SIZE;
  EXPECT_EQ(p.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, u"*", &record), 0);
  EXPECT_EQ(p.UnloadDeviceDriver(d.platform().state().loadedDevices.front().handle), 0);
  EXPECT_EQ(p.OpenStorageStore(u"NANDFS"), INVALID_HANDLE);
  p.ConsolePrint(std::u16string_view(u"lost"));
  p.ConsolePrint(std::string_view("lost"));
  EXPECT_EQ(p.ConsoleReadChar(), CONSOLE_END_OF_INPUT);
  Handle process = 0;
  EXPECT_EQ(p.StartProgram(u"\\windows\\reboot.exe", u"1", PROCESS_NEW_CONSOLE, &process), 0);
  p.Pause(1000);
  EXPECT_EQ(p.CloseObject(file), 0);
}

TEST(SimPowerTest, AfterTheCutNothingChangesAndTheDeviceComesUpWithoutDrivers) {
  const struct {
    const char* what;
    Fault fault;
    std::uint32_t writesBeforeCut;  // file writes that happen
    std::uint32_t erasesBeforeCut;  // flash requests that happen
  } cases[] = {
      {"during a file write", {FaultKind::PowerFile, 0, 2, 0}, 2, 0},
      {"during a flash request", {FaultKind::Power, 0, 1, 0}, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDeviceOptions options;
    options.input = "YYY";
    options.faults = {c.fault};
    TestDevice d(options);
    SimPlatform& p = d.platform();
    Handle flash1 = INVALID_HANDLE;
    Handle file = INVALID_HANDLE;
    ASSERT_NO_FATAL_FAILURE(BeginUpdate(d, &flash1, &file));
    ASSERT_EQ(p.ConsoleReadChar(), 'Y');

    std::uint32_t writes = 0;
    while (!d.platform().poweredOff() && writes < 3 && WriteText(p, file, u"line\n")) ++writes;
    std::uint32_t erases = 0;
    for (std::uint32_t block = 13; !d.platform().poweredOff() && block < 16; ++block) {
      if (p.ControlDevice(flash1, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr) != 0) ++erases;
    }
    ASSERT_TRUE(d.platform().poweredOff());
    EXPECT_EQ(writes, c.writesBeforeCut);
    EXPECT_EQ(erases, c.erasesBeforeCut);

    const std::string output = d.output();
    const std::vector<std::uint8_t> chip1(d.platform().chip(1).begin(), d.platform().chip(1).end());
    const std::vector<std::uint8_t> chip2(d.platform().chip(2).begin(), d.platform().chip(2).end());
    const std::string registry = d.platform().registry().Save();
    const std::vector<std::uint8_t> lan1 = d.ReadFile(u"\\NANDFlash\\lan1");
    EXPECT_EQ(lan1.size(), writes * 10u);
    TryEverything(d, file, flash1);
    EXPECT_EQ(d.output(), output);
    EXPECT_TRUE(d.platform().pauses().empty());

    d.Restart();
    DeviceState& state = d.platform().state();
    EXPECT_EQ(state.powerLosses, 1u);
    EXPECT_EQ(state.loadedDevices, state.bootDevices) << "no flash driver after the restart";
    EXPECT_EQ(state.claimMarker, 0u);
    EXPECT_TRUE(std::equal(chip1.begin(), chip1.end(), d.platform().chip(1).begin()));
    EXPECT_TRUE(std::equal(chip2.begin(), chip2.end(), d.platform().chip(2).begin()));
    EXPECT_EQ(d.platform().registry().Save(), registry);
    EXPECT_EQ(d.ReadFile(u"\\NANDFlash\\lan1"), lan1);
    EXPECT_FALSE(d.FileExists(u"\\after"));
    EXPECT_FALSE(d.FileExists(u"\\NANDFlash\\moved"));
    EXPECT_FALSE(d.platform().poweredOff());
  }
}

// An updater process that ends (the end fault, or the end switch a signal sets) is no power cut:
// nothing it would still do reaches the device, and the device, not restarted, keeps the drivers
// and the claim it left.
TEST(SimProcessEndTest, AfterTheEndNothingChangesAndTheDeviceKeepsItsDrivers) {
  volatile std::sig_atomic_t endSwitch = 0;
  const struct {
    const char* what;
    std::vector<Fault> faults;
    ProcessStop stop;
  } cases[] = {
      {"the end fault", {{FaultKind::End, 0, 1, 0}}, ProcessStop::EndFault},
      {"the end switch", {}, ProcessStop::EndSwitch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    endSwitch = 0;
    TestDeviceOptions options;
    options.input = "YYY";
    options.faults = c.faults;
    options.endSwitch = &endSwitch;
    TestDevice d(options);
    SimPlatform& p = d.platform();
    Handle flash1 = INVALID_HANDLE;
    Handle file = INVALID_HANDLE;
    ASSERT_NO_FATAL_FAILURE(BeginUpdate(d, &flash1, &file));
    ASSERT_EQ(p.ControlDevice(flash1, CLAIM_FLASH, nullptr, 0, nullptr, 0, nullptr), 1);
    ASSERT_TRUE(WriteText(p, file, u"line\n"));
    std::uint32_t block = 13;
    ASSERT_EQ(p.ControlDevice(flash1, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr), 1);
    if (c.stop == ProcessStop::EndSwitch) endSwitch = SIGTERM;
    block = 14;
    EXPECT_EQ(p.ControlDevice(flash1, ERASE_BLOCK, &block, 4, nullptr, 0, nullptr), 0);
    ASSERT_EQ(p.processStop(), c.stop);
    EXPECT_FALSE(p.poweredOff());

    const std::string output = d.output();
    const std::size_t calls = d.calls().size();
    const std::vector<std::uint8_t> chip1(p.chip(1).begin(), p.chip(1).end());
    const std::string registry = p.registry().Save();
    TryEverything(d, file, flash1);
    EXPECT_EQ(d.output(), output);
    EXPECT_EQ(d.calls().size(), calls) << "a process that is gone makes no calls to trace";
    EXPECT_TRUE(p.pauses().empty());

    d.Restart();
    const DeviceState& state = d.platform().state();
    EXPECT_EQ(state.powerLosses, 0u);
    EXPECT_EQ(state.restarts, 0u);
    EXPECT_EQ(state.loadedDevices.size(), state.bootDevices.size() + 1)
        << "the flash driver stays loaded";
    EXPECT_NE(state.claimMarker, 0u) << "the claim stays held until a restart";
    EXPECT_TRUE(std::equal(chip1.begin(), chip1.end(), d.platform().chip(1).begin()));
    EXPECT_EQ(d.platform().registry().Save(), registry);
    EXPECT_EQ(d.ReadFile(u"\\NANDFlash\\lan1").size(), 10u);
    EXPECT_FALSE(d.FileExists(u"\\after"));
  }
}

}  // namespace
}  // namespace fw::sim
