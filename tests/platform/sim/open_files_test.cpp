// Files through the platform: replacing, sharing, removing and the hidden attribute.
#include "platform/sim/open_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/platform/sim/sim_test_helpers.h"

namespace fw::sim {
namespace {
namespace fs = std::filesystem;
using test::TestDevice;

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

}  // namespace
}  // namespace fw::sim
