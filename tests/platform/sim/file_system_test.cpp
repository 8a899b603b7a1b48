// The device file system: paths confined to the root, names without case, unavailable folders.
#include "platform/sim/file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temp_folder.h"

namespace fw::sim {
namespace {
namespace fs = std::filesystem;

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A temporary folder holding the root ("files") and a neighbour outside it.
class FileSystemTest : public ::testing::Test {
 protected:
  FileSystemTest() {
    fs::create_directories(top_ / "files");
    fs::create_directories(top_ / "outside");
    files_ = std::make_unique<SimFileSystem>(top_ / "files");
  }
  void HostWrite(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::size_t Count(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(folder),
                                                  fs::recursive_directory_iterator()));
  }

  test::TempFolder folder_{"fw-fs-test"};
  fs::path top_ = folder_.path();
  std::unique_ptr<SimFileSystem> files_;
};

TEST_F(FileSystemTest, HostilePathsReachNothingOutsideTheRoot) {
  HostWrite(top_ / "outside" / "secret", "secret");
  HostWrite(top_ / "files" / "a" / "keep", "keep");
  fs::create_directory_symlink(top_ / "outside", top_ / "files" / "link");
  fs::create_symlink(top_ / "outside" / "secret", top_ / "files" / "filelink");
  fs::create_symlink(top_ / "outside" / "not-yet", top_ / "files" / "dangling");
  fs::create_directory_symlink("../../outside", top_ / "files" / "a" / "up");
  const std::size_t outsideBefore = Count(top_ / "outside");
  const std::size_t topBefore = Count(top_) - Count(top_ / "outside");

  const std::u16string hostile[] = {
      u"..",
      u"\\..\\x",
      u"\\a\\..\\..\\x",
      u"\\a\\.\\keep",
      (u"/" + (top_ / "outside" / "x").u16string()),
      u"C:\\x",
      u"\\a/..\\x",
      std::u16string(u"\\a\0b", 4),
      u"\\link\\x",
      u"\\link\\secret",
      u"\\filelink",
      u"\\dangling",
      u"\\a\\up\\x",
      u"\\wild*",
      std::u16string(300, u'x'),
  };
  for (const std::u16string& path : hostile) {
    SCOPED_TRACE(fs::path(path).string());
    EXPECT_FALSE(files_->Look(path));
    EXPECT_EQ(files_->OpenFile(path, true, true, true), -1);
    EXPECT_FALSE(files_->WriteFile(path, Bytes("x")));
    EXPECT_FALSE(files_->MakeFolder(path));
    EXPECT_FALSE(files_->ReadFile(path));
    EXPECT_FALSE(files_->RemoveFile(path));
  }
  EXPECT_EQ(Count(top_ / "outside"), outsideBefore);
  EXPECT_EQ(Count(top_) - Count(top_ / "outside"), topBefore);
  std::ifstream secret(top_ / "outside" / "secret");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
}

// A hard link planted at a name the device creates or replaces: the device's bytes go to a new
// file of that name, and the file outside keeps its own.
TEST_F(FileSystemTest, AFileMadeAgainLeavesAHardLinkAtItsNameAlone) {
  HostWrite(top_ / "outside" / "victim", "not the device's");
  fs::create_directories(top_ / "files" / "NANDFlash");
  const fs::path planted = top_ / "files" / "NANDFlash" / "autolaunch.new";
  fs::create_hard_link(top_ / "outside" / "victim", planted);

  ASSERT_TRUE(files_->WriteFile(u"\\NANDFlash\\autolaunch.new", Bytes("settings")));
  EXPECT_EQ(files_->ReadFile(u"\\NANDFlash\\autolaunch.new"), Bytes("settings"));
  std::ifstream victim(top_ / "outside" / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "not the device's");
  EXPECT_EQ(fs::hard_link_count(planted), 1u);
}

TEST_F(FileSystemTest, ALinkThatStaysInsideTheRootIsFollowed) {
  HostWrite(top_ / "files" / "real" / "f", "inside");
  fs::create_directory_symlink(top_ / "files" / "real", top_ / "files" / "alias");
  EXPECT_EQ(files_->ReadFile(u"\\alias\\f"), Bytes("inside"));
}

TEST_F(FileSystemTest, NamesMatchWithoutRegardToCase) {
  HostWrite(top_ / "files" / "Windows" / "Reboot.EXE", "program");
  EXPECT_EQ(files_->ReadFile(u"\\windows\\reboot.exe"), Bytes("program"));
  const auto entry = files_->Look(u"\\WINDOWS\\REBOOT.exe");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->exists);
  EXPECT_EQ(entry->size, 7u);

  // A new file goes into the folder that exists, under the name as given.
  ASSERT_TRUE(files_->WriteFile(u"\\WINDOWS\\New.txt", Bytes("n")));
  EXPECT_TRUE(fs::exists(top_ / "files" / "Windows" / "New.txt"));
  EXPECT_FALSE(fs::exists(top_ / "files" / "WINDOWS"));

  // Where the host holds both spellings, the exact one wins.
  HostWrite(top_ / "files" / "windows" / "reboot.exe", "other");
  EXPECT_EQ(files_->ReadFile(u"\\windows\\reboot.exe"), Bytes("other"));
  EXPECT_EQ(files_->ReadFile(u"\\Windows\\reboot.exe"), Bytes("program"));
}

TEST_F(FileSystemTest, EmptyNamesCollapseAndEveryPathStartsAtTheRoot) {
  ASSERT_TRUE(files_->MakeFolder(u"a"));
  ASSERT_TRUE(files_->WriteFile(u"\\\\a\\\\\\b\\", Bytes("b")));
  EXPECT_EQ(files_->ReadFile(u"a\\b"), Bytes("b"));
  EXPECT_TRUE(fs::exists(top_ / "files" / "a" / "b"));
  EXPECT_EQ(SimFileSystem::JoinPath(*SimFileSystem::SplitPath(u"a\\\\b\\")), u"\\a\\b");
  EXPECT_TRUE(SimFileSystem::SamePath(u"\\A\\b", u"a\\\\B"));
}

TEST_F(FileSystemTest, FilesOpenOnlyWhereTheyCanBe) {
  HostWrite(top_ / "files" / "f", "f");
  fs::create_directories(top_ / "files" / "dir");
  const struct {
    const char16_t* path;
    bool create;
  } refused[] = {
      {u"\\dir", true},         // a folder
      {u"\\", true},            // the root
      {u"\\missing\\x", true},  // no such folder
      {u"\\f\\x", true},        // a file where a folder is named
      {u"\\nothing", false},    // open existing, but there is none
  };
  for (const auto& c : refused) {
    EXPECT_EQ(files_->OpenFile(c.path, c.create, false, true), -1) << fs::path(c.path).string();
  }
  EXPECT_FALSE(fs::exists(top_ / "files" / "missing"));
  const int fd = files_->OpenFile(u"\\f", false, true, false);
  EXPECT_GE(fd, 0);
  ::close(fd);
}

TEST_F(FileSystemTest, AnUnavailableFolderHidesItsWholeTree) {
  HostWrite(top_ / "files" / "NANDFlash" / "lan1", "l");
  HostWrite(top_ / "files" / "NANDFlashX", "x");
  files_->SetAvailable(u"\\NANDFlash", false);
  for (const char16_t* path : {u"\\NANDFlash", u"\\nandflash\\lan1", u"NANDFLASH\\new"}) {
    EXPECT_FALSE(files_->Look(path)) << fs::path(path).string();
    EXPECT_EQ(files_->OpenFile(path, true, false, true), -1);
  }
  EXPECT_FALSE(fs::exists(top_ / "files" / "NANDFlash" / "new"));
  EXPECT_EQ(files_->ReadFile(u"\\NANDFlashX"), Bytes("x"));
  files_->SetAvailable(u"\\NANDFLASH", true);
  EXPECT_EQ(files_->ReadFile(u"\\NANDFlash\\lan1"), Bytes("l"));
}

TEST_F(FileSystemTest, EmptyFolderKeepsTheFolderAndLeavesLinkTargetsAlone) {
  HostWrite(top_ / "files" / "NANDFlash" / "sub" / "deep", "d");
  HostWrite(top_ / "files" / "NANDFlash" / "lan1", "l");
  HostWrite(top_ / "outside" / "kept", "k");
  fs::create_directory_symlink(top_ / "outside", top_ / "files" / "NANDFlash" / "out");
  files_->SetAvailable(u"\\NANDFlash", false);  // a format reaches a dismounted store too
  ASSERT_TRUE(files_->EmptyFolder(u"\\nandflash"));
  EXPECT_TRUE(fs::is_directory(top_ / "files" / "NANDFlash"));
  EXPECT_TRUE(fs::is_empty(top_ / "files" / "NANDFlash"));
  EXPECT_TRUE(fs::exists(top_ / "outside" / "kept"));

  // A NAND folder that is a link to another part of the device: that part is not wiped.
  fs::remove_all(top_ / "files" / "NANDFlash");
  HostWrite(top_ / "files" / "Windows" / "reboot.exe", "r");
  fs::create_directory_symlink(top_ / "files" / "Windows", top_ / "files" / "NANDFlash");
  EXPECT_FALSE(files_->EmptyFolder(u"\\NANDFlash"));
  EXPECT_EQ(files_->ReadFile(u"\\Windows\\reboot.exe"), Bytes("r"));
}

}  // namespace
}  // namespace fw::sim
