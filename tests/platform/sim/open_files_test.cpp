// Files through the platform: replacing, sharing, removing, moving, the hidden attribute and the
// modules that loaded devices hold.
#include "platform/sim/open_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/platform/sim/sim_test_helpers.h"

namespace fw::sim {
namespace {
namespace fs = std::filesystem;
using test::CallsOf;
using test::TestDevice;
using test::TestDeviceOptions;

TEST(SimFilesTest, AlwaysCreateReplacesAndOpensFailWhereNoFileCanBe) {
  TestDevice d;
  SimPlatform& p = d.platform();
  d.WriteFile(u"\\NANDFlash\\lan2", std::vector<std::uint8_t>(66, 'x'));
  const Handle file = Create(p, u"\\nandflash\\LAN2");
  ASSERT_NE(file, INVALID_HANDLE);
  ASSERT_TRUE(WriteText(p, file, u"Y\n"));
  ASSERT_TRUE(WriteText(p, file, u"\n"));
  EXPECT_EQ(p.CloseObject(file), 1);
  EXPECT_EQ(d.ReadFile(u"\\NANDFlash\\lan2"), Utf16Le(u"Y\n\n"));
  EXPECT_FALSE(fs::exists(d.HostPath(u"\\nandflash")));

  const struct {
    const char16_t* path;
    std::uint32_t creation;
  } refused[] = {
      {u"\\NANDFlash", CREATION_ALWAYS},               // a folder
      {u"\\NoSuchFolder\\x", CREATION_ALWAYS},         // no folder to hold it
      {u"\\NANDFlash\\none", CREATION_OPEN_EXISTING},  // nothing to open
      {u"\\..\\outside", CREATION_ALWAYS},             // never beyond the root
      {u"\\NANDFlash\\x", 1},  // a creation mode the device does not offer here
  };
  for (const auto& c : refused) {
    EXPECT_EQ(p.OpenFileOrDevice(c.path, ACCESS_WRITE, SHARE_NONE, c.creation, 0), INVALID_HANDLE)
        << Utf16ToUtf8(c.path);
  }
  EXPECT_FALSE(fs::exists(d.dir() / "outside"));
  EXPECT_EQ(p.OpenHandleCount(), 0u);
}

// A program that never closes what it opens meets the device's table, not the host's limit on
// descriptors: the open that does not fit fails and makes nothing, the others go on working, and
// the device is saved with all of them open.
TEST(SimFilesTest, OpenHandlesAreBoundedByTheTableAndTheSaveNeedsNoneOfThem) {
  TestDevice d;
  SimPlatform& p = d.platform();
  const auto name = [](std::size_t i) { return u"\\NANDFlash\\f" + Widen(std::to_string(i)); };
  std::vector<Handle> files;
  for (std::size_t i = 0; i < HandleTable::MAX_OPEN_FILES; ++i) {
    files.push_back(Create(p, name(i)));
    ASSERT_NE(files.back(), INVALID_HANDLE) << i;
  }
  EXPECT_EQ(Create(p, name(files.size())), INVALID_HANDLE);
  EXPECT_FALSE(d.FileExists(name(files.size())));
  EXPECT_TRUE(WriteText(p, files.front(), u"still written\n"));

  ASSERT_NE(LoadFlashDriver(d, 1), 0u);
  std::size_t devices = 0;
  while (OpenDevice(p, u"NOR1:") != INVALID_HANDLE) ++devices;
  EXPECT_EQ(devices + files.size(), HandleTable::MAX_HANDLES);

  EXPECT_EQ(p.CloseObject(files.back()), 1);
  files.pop_back();
  EXPECT_NE(Create(p, name(files.size())), INVALID_HANDLE) << "a closed handle's place is free";
  EXPECT_EQ(OpenDevice(p, u"NOR1:"), INVALID_HANDLE) << "and then taken";
  d.Restart();
  EXPECT_EQ(d.ReadFile(name(0)), Utf16Le(u"still written\n"));
}

// The object store holds 64 MiB: a write past what is left is cut there and fails, as on a full
// disk, and a removed file's room is free again. (The NAND store, four times larger, is counted
// the same way.)
TEST(SimFilesTest, AStoreTakesNoMoreThanItsCapacity) {
  TestDevice d;
  SimPlatform& p = d.platform();
  const std::vector<std::uint8_t> chunk(1u << 20, 0x42);
  const auto fill = [&](std::u16string_view path) {
    const Handle file = Create(p, path);
    EXPECT_NE(file, INVALID_HANDLE);
    std::uint64_t total = 0;
    std::uint32_t written = 0;
    while (p.WriteToFile(file, chunk.data(), static_cast<std::uint32_t>(chunk.size()), &written) !=
           0) {
      total += written;
      EXPECT_LE(total, OpenFiles::OBJECT_STORE_BYTES);
      if (total > OpenFiles::OBJECT_STORE_BYTES) break;
    }
    total += written;  // the part of the last write that fitted
    EXPECT_EQ(p.CloseObject(file), 1);
    return total;
  };
  const std::uint64_t first = fill(u"\\big");
  EXPECT_GT(first, OpenFiles::OBJECT_STORE_BYTES - (4u << 20));
  EXPECT_LE(first, OpenFiles::OBJECT_STORE_BYTES);
  EXPECT_EQ(d.ReadFile(u"\\big").size(), first);
  EXPECT_EQ(Create(p, u"\\another"), INVALID_HANDLE) << "not one unit left";
  ASSERT_EQ(p.RemoveFile(u"\\big"), 1);
  EXPECT_EQ(fill(u"\\again"), first);
}

TEST(SimFilesTest, AFileOpenWithoutSharingIsNotOpenedOrRemovedAgain) {
  TestDevice d;
  SimPlatform& p = d.platform();
  const Handle first = Create(p, u"\\NANDFlash\\lan1");
  ASSERT_NE(first, INVALID_HANDLE);
  EXPECT_EQ(Create(p, u"\\NANDFLASH\\lan1"), INVALID_HANDLE);
  EXPECT_EQ(p.RemoveFile(u"\\NANDFlash\\lan1"), 0);
  EXPECT_EQ(p.CloseObject(first), 1);
  EXPECT_EQ(p.CloseObject(first), 0) << "closed once";
  EXPECT_EQ(p.RemoveFile(u"\\NANDFlash\\lan1"), 1);
  EXPECT_FALSE(d.FileExists(u"\\NANDFlash\\lan1"));
  EXPECT_EQ(p.RemoveFile(u"\\NANDFlash\\lan1"), 0);
}

TEST(SimFilesTest, TheHiddenAttributeOutlivesRunsUntilTheFileIsRemoved) {
  TestDevice d;
  const auto hidden = [&d](std::u16string_view path) {
    for (const std::u16string& h : d.platform().state().hiddenFiles) {
      if (EqualsIgnoreCase(h, path)) return true;
    }
    return false;
  };
  ASSERT_EQ(d.platform().CloseObject(Create(d.platform(), u"\\norfmd1.dll", ATTRIBUTE_HIDDEN)), 1);
  ASSERT_EQ(d.platform().CloseObject(Create(d.platform(), u"\\plain.txt")), 1);
  EXPECT_TRUE(hidden(u"\\norfmd1.dll"));
  EXPECT_FALSE(hidden(u"\\plain.txt"));
  d.Restart();
  ASSERT_TRUE(hidden(u"\\norfmd1.dll"));
  // Replacing the file keeps the attribute; removing it ends it.
  ASSERT_EQ(d.platform().CloseObject(Create(d.platform(), u"\\NORFMD1.DLL")), 1);
  EXPECT_TRUE(hidden(u"\\norfmd1.dll"));
  EXPECT_EQ(d.platform().state().hiddenFiles.size(), 1u);
  ASSERT_EQ(d.platform().RemoveFile(u"\\Norfmd1.dll"), 1);
  d.Restart();
  EXPECT_FALSE(hidden(u"\\norfmd1.dll"));
}

bool Hidden(TestDevice& d, std::u16string_view path) {
  for (const std::u16string& h : d.platform().state().hiddenFiles) {
    if (EqualsIgnoreCase(h, path)) return true;
  }
  return false;
}

TEST(SimFilesTest, RenameMovesAFileWhereNoneIsAndTheHiddenAttributeGoesWithIt) {
  TestDevice d;
  SimPlatform& p = d.platform();
  const Handle file = Create(p, u"\\NANDFlash\\lan1.new", ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(WriteText(p, file, u"Y\n"));
  ASSERT_EQ(p.CloseObject(file), 1);
  ASSERT_EQ(p.RemoveFile(u"\\NANDFlash\\lan1"), 1);
  EXPECT_EQ(p.RenameFile(u"\\nandflash\\LAN1.NEW", u"\\NANDFlash\\lan1"), 1);
  EXPECT_EQ(d.ReadFile(u"\\NANDFlash\\lan1"), Utf16Le(u"Y\n"));
  EXPECT_FALSE(d.FileExists(u"\\NANDFlash\\lan1.new"));
  EXPECT_TRUE(fs::exists(d.HostPath(u"\\NANDFlash\\lan1"))) << "spelled as the new path gives it";
  EXPECT_TRUE(Hidden(d, u"\\NANDFlash\\lan1"));
  EXPECT_FALSE(Hidden(d, u"\\NANDFlash\\lan1.new"));
  // Into another folder, and a plain file stays plain.
  EXPECT_EQ(p.RenameFile(u"\\NANDFlash\\lan2", u"\\lan2.old"), 1);
  EXPECT_TRUE(d.FileExists(u"\\lan2.old"));
  EXPECT_FALSE(Hidden(d, u"\\lan2.old"));
  d.Restart();
  EXPECT_TRUE(Hidden(d, u"\\NANDFlash\\lan1"));
  EXPECT_EQ(d.platform().state().hiddenFiles.size(), 1u);
}

TEST(SimFilesTest, ARefusedRenameLeavesBothPathsAsTheyWere) {
  TestDevice d;
  SimPlatform& p = d.platform();
  const Handle open = Create(p, u"\\NANDFlash\\open");
  ASSERT_NE(open, INVALID_HANDLE);
  const struct {
    const char* why;
    const char16_t* from;
    const char16_t* to;
  } refused[] = {
      {"no such file", u"\\NANDFlash\\none", u"\\NANDFlash\\moved"},
      {"a folder", u"\\NANDFlash\\hmi", u"\\NANDFlash\\moved"},
      {"an open file", u"\\NANDFlash\\open", u"\\NANDFlash\\moved"},
      {"a file where it goes", u"\\NANDFlash\\lan1", u"\\NANDFlash\\lan2"},
      {"the same file in another spelling", u"\\NANDFlash\\lan1", u"\\NANDFLASH\\LAN2"},
      {"a folder where it goes", u"\\NANDFlash\\lan1", u"\\NANDFlash\\hmi"},
      {"no folder to hold it", u"\\NANDFlash\\lan1", u"\\NoSuchFolder\\lan1"},
      {"a file named as its folder", u"\\NANDFlash\\lan1", u"\\NANDFlash\\lan2\\lan1"},
      {"a wildcard in the new name", u"\\NANDFlash\\lan1", u"\\NANDFlash\\lan*"},
      {"a wildcard in the old name", u"\\NANDFlash\\lan?", u"\\NANDFlash\\moved"},
      {"beyond the root", u"\\NANDFlash\\lan1", u"\\..\\outside"},
  };
  const std::vector<std::uint8_t> lan1 = d.ReadFile(u"\\NANDFlash\\lan1");
  const std::vector<std::uint8_t> lan2 = d.ReadFile(u"\\NANDFlash\\lan2");
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(p.RenameFile(c.from, c.to), 0);
    EXPECT_EQ(d.ReadFile(u"\\NANDFlash\\lan1"), lan1);
    EXPECT_EQ(d.ReadFile(u"\\NANDFlash\\lan2"), lan2);
    EXPECT_TRUE(d.FileExists(u"\\NANDFlash\\open"));
  }
  EXPECT_FALSE(d.FileExists(u"\\NANDFlash\\moved"));
  EXPECT_FALSE(fs::exists(d.dir() / "outside"));
  EXPECT_EQ(p.CloseObject(open), 1);

  // Nothing moves on a store that is gone, out of it or into it.
  const Handle nand = p.OpenStorageStore(u"NANDFS");
  ASSERT_EQ(p.DismountStorageStore(nand), 1);
  EXPECT_EQ(p.RenameFile(u"\\NANDFlash\\lan1", u"\\NANDFlash\\moved"), 0);
  EXPECT_EQ(p.RenameFile(u"\\NANDFlash\\lan1", u"\\moved"), 0);
  EXPECT_EQ(p.RenameFile(u"\\Windows\\reboot.exe", u"\\NANDFlash\\reboot.exe"), 0);
  EXPECT_TRUE(d.FileExists(u"\\NANDFlash\\lan1"));
  EXPECT_TRUE(d.FileExists(u"\\Windows\\reboot.exe"));
  EXPECT_EQ(p.CloseObject(nand), 1);
}

// The loader holds the module of every loaded device, and the flash driver's shared-lock library
// with it: a run cannot replace a driver that an earlier run left loaded.
TEST(SimFilesTest, AModuleThatALoadedDeviceUsesCanOnlyBeReadUntilTheDeviceIsUnloaded) {
  TestDevice d;
  const std::uint32_t nor1 = LoadFlashDriver(d, 1);
  ASSERT_NE(nor1, 0u);
  RegisterFlashDriver(d, 2);  // written, not loaded
  d.Restart();                // a run that ended and left its driver loaded
  SimPlatform& p = d.platform();

  const auto locked = [&d, &p](std::u16string_view path) {
    const std::vector<std::uint8_t> bytes = d.ReadFile(path);
    EXPECT_FALSE(bytes.empty()) << Utf16ToUtf8(path);
    EXPECT_EQ(Create(p, path), INVALID_HANDLE) << Utf16ToUtf8(path);
    EXPECT_EQ(p.OpenFileOrDevice(path, ACCESS_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, 0),
              INVALID_HANDLE)
        << Utf16ToUtf8(path);
    EXPECT_EQ(p.OpenFileOrDevice(path, ACCESS_READ, SHARE_NONE, CREATION_ALWAYS, 0), INVALID_HANDLE)
        << Utf16ToUtf8(path) << ": created anew it would lose its bytes";
    EXPECT_EQ(p.RemoveFile(path), 0) << Utf16ToUtf8(path);
    EXPECT_EQ(p.RenameFile(path, u"\\moved.dll"), 0) << Utf16ToUtf8(path);
    const Handle reading = p.OpenFileOrDevice(path, ACCESS_READ, 0, CREATION_OPEN_EXISTING, 0);
    EXPECT_NE(reading, INVALID_HANDLE) << Utf16ToUtf8(path) << ": reading is what the loader does";
    p.CloseObject(reading);
    EXPECT_EQ(d.ReadFile(path), bytes) << Utf16ToUtf8(path);
  };
  for (const char16_t* path :
       {u"\\norfmd1.dll", u"\\Windows\\fsdcs.dll", u"\\Windows\\serial.dll"}) {
    locked(path);
  }
  EXPECT_EQ(p.RemoveFile(u"\\NORFMD1.DLL"), 0) << "in any spelling";
  EXPECT_FALSE(d.FileExists(u"\\moved.dll"));
  EXPECT_EQ(p.CloseObject(Create(p, u"\\norfmd2.dll")), 1) << "no device uses it";

  ASSERT_EQ(p.UnloadDeviceDriver(nor1), 1);
  EXPECT_EQ(p.CloseObject(Create(p, u"\\norfmd1.dll")), 1);
  const Handle lock = p.OpenFileOrDevice(u"\\Windows\\fsdcs.dll", ACCESS_WRITE, SHARE_NONE,
                                         CREATION_OPEN_EXISTING, 0);
  EXPECT_NE(lock, INVALID_HANDLE) << "no flash driver imports it any more";
  p.CloseObject(lock);
  EXPECT_EQ(p.RemoveFile(u"\\norfmd1.dll"), 1);
}

// A flush succeeds on a file open for writing whose store is there, as the reference page asks;
// on anything else it fails.
TEST(SimFilesTest, OnlyAFileOpenForWritingIsFlushed) {
  TestDevice d;
  SimPlatform& p = d.platform();
  ASSERT_NE(LoadFlashDriver(d, 1), 0u);
  const Handle written = Create(p, u"\\NANDFlash\\lan1.new");
  ASSERT_TRUE(WriteText(p, written, u"Y\n"));
  const Handle read =
      p.OpenFileOrDevice(u"\\NANDFlash\\lan2", ACCESS_READ, SHARE_NONE, CREATION_OPEN_EXISTING, 0);
  const Handle device = OpenDevice(p, u"NOR1:");
  const Handle closed = Create(p, u"\\NANDFlash\\lan3.new");
  ASSERT_EQ(p.CloseObject(closed), 1);
  const Handle store = p.OpenStorageStore(u"NANDFS");
  const Handle gone = Create(p, u"\\NANDFlash\\lan4.new");
  for (Handle h : {written, read, device, store, gone}) ASSERT_NE(h, INVALID_HANDLE);

  EXPECT_EQ(p.FlushFile(written), 1);
  EXPECT_EQ(p.FlushFile(written), 1) << "and again";
  EXPECT_EQ(p.FlushFile(read), 0) << "a file open for reading only";
  EXPECT_EQ(p.FlushFile(device), 0) << "a device";
  EXPECT_EQ(p.FlushFile(store), 0) << "a store";
  EXPECT_EQ(p.FlushFile(closed), 0) << "a closed handle";
  EXPECT_EQ(p.FlushFile(INVALID_HANDLE), 0);
  ASSERT_EQ(p.DismountStorageStore(store), 1);
  EXPECT_EQ(p.FlushFile(gone), 0) << "a file whose store is gone";
  const std::vector<SimCall> flushes = CallsOf(d, SimOp::FlushFile);
  ASSERT_EQ(flushes.size(), 8u);
  EXPECT_EQ(flushes[0].object, written);
  for (Handle h : {written, read, device, store, gone}) EXPECT_EQ(p.CloseObject(h), 1);
  EXPECT_EQ(d.ReadFile(u"\\NANDFlash\\lan1.new"), Utf16Le(u"Y\n"));
}

// A move and a removal change the file system as a write does: the power-file cut counts each,
// and a cut at any of them leaves the state that the changes before it made. A flush changes
// nothing that a cut could leave otherwise, and counts for nothing.
TEST(SimFilesTest, ThePowerFileCutCountsWritesRemovalsAndMoves) {
  const std::vector<std::uint8_t> old = TestDevice().ReadFile(u"\\NANDFlash\\lan1");
  const std::vector<std::uint8_t> text = Utf16Le(u"Y\n");
  const std::vector<std::uint8_t> none;
  const struct {
    std::uint32_t cut;
    bool lan1Exists;
    const std::vector<std::uint8_t>* lan1;
    bool newExists;
    const std::vector<std::uint8_t>* lanNew;
  } cases[] = {
      {0, true, &old, true, &none},    // at the write: the new file is made, and empty
      {1, true, &old, true, &text},    // at the removal
      {2, false, &none, true, &text},  // at the move
      {3, true, &text, false, &none},  // after all three
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    TestDeviceOptions options;
    options.faults = {{FaultKind::PowerFile, 0, c.cut, 0}};
    TestDevice d(options);
    SimPlatform& p = d.platform();
    const Handle file = Create(p, u"\\NANDFlash\\lan1.new");
    ASSERT_NE(file, INVALID_HANDLE) << "a create is no change of its own";
    const bool written = WriteText(p, file, u"Y\n");
    EXPECT_EQ(p.FlushFile(file), written ? 1 : 0);
    p.CloseObject(file);
    const bool removed = p.RemoveFile(u"\\NANDFlash\\lan1") != 0;
    const bool moved = p.RenameFile(u"\\NANDFlash\\lan1.new", u"\\NANDFlash\\lan1") != 0;
    EXPECT_EQ(written, c.cut > 0);
    EXPECT_EQ(removed, c.cut > 1);
    EXPECT_EQ(moved, c.cut > 2);
    EXPECT_EQ(d.platform().poweredOff(), c.cut < 3);
    std::size_t faulted = 0;
    for (const SimCall& call : d.calls()) faulted += call.faulted ? 1 : 0;
    EXPECT_EQ(faulted, c.cut < 3 ? 1u : 0u);
    d.Restart();
    EXPECT_EQ(d.FileExists(u"\\NANDFlash\\lan1"), c.lan1Exists);
    EXPECT_EQ(d.ReadFile(u"\\NANDFlash\\lan1"), *c.lan1);
    EXPECT_EQ(d.FileExists(u"\\NANDFlash\\lan1.new"), c.newExists);
    EXPECT_EQ(d.ReadFile(u"\\NANDFlash\\lan1.new"), *c.lanNew);
  }
}

}  // namespace
}  // namespace fw::sim
