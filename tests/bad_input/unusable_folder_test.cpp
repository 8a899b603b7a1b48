// Device folders that are not usable devices, handed to the runner: refused with one line naming
// the part, or run on where the device would go on.

#include <gtest/gtest.h>

#include <string>

#include "tests/bad_input/runner_fixture.h"

namespace fw::test {
namespace {

struct FolderCase {
  const char* name;
  void (*damage)(const fs::path& dir);
  std::string part;  // the part the message names, relative to the folder ("" the folder)
  std::string what;  // a part of the message
};
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

void Remove(const fs::path& p) { fs::remove_all(p); }
void FolderInPlace(const fs::path& p) {
  fs::remove_all(p);
  fs::create_directory(p);
  WriteBytes(p / "inside", "x");
}
void FileInPlace(const fs::path& p) {
  fs::remove_all(p);
  WriteBytes(p, "not a folder\n");
}
void Resize(const fs::path& p, std::intmax_t delta) {
  fs::resize_file(
      p, static_cast<std::uintmax_t>(static_cast<std::intmax_t>(fs::file_size(p)) + delta));
}
void ReplaceStateLine(const fs::path& dir, std::string_view from, std::string_view to) {
  std::string text = ReadBytes(dir / "state");
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << "no " << from << " in the state file";
  WriteBytes(dir / "state", text.replace(at, from.size(), to));
}

const FolderCase FOLDER_CASES[] = {
    {"NoFolder", [](const fs::path& d) { Remove(d); }, "", "no device folder here"},
    {"AFileInsteadOfTheFolder", [](const fs::path& d) { FileInPlace(d); }, "",
     "no device folder here"},
    {"EmptyFolder",
     [](const fs::path& d) {
       Remove(d);
       fs::create_directory(d);
     },
     "registry.reg", "missing or unreadable"},
    {"NoRegistry", [](const fs::path& d) { Remove(d / "registry.reg"); }, "registry.reg",
     "missing or unreadable"},
    {"RegistryIsAFolder", [](const fs::path& d) { FolderInPlace(d / "registry.reg"); },
     "registry.reg", "missing or unreadable"},
    {"RegistryEmpty", [](const fs::path& d) { WriteBytes(d / "registry.reg", ""); }, "registry.reg",
     "line 1: expected the header"},
    {"NoState", [](const fs::path& d) { Remove(d / "state"); }, "state", "missing or unreadable"},
    {"StateIsAFolder", [](const fs::path& d) { FolderInPlace(d / "state"); }, "state",
     "missing or unreadable"},
    {"StateMalformed",
     [](const fs::path& d) { WriteBytes(d / "state", ReadBytes(d / "state") + "garbage\n"); },
     "state", "expected key=value"},
    {"StateWithAnEscapeInAKey",
     [](const fs::path& d) { WriteBytes(d / "state", ReadBytes(d / "state") + "\x1b[2J=1\n"); },
     "state", "unknown key '\\x1b[2J'"},
    {"StateGeometryZero",
     [](const fs::path& d) { ReplaceStateLine(d, "block_count=16", "block_count=0"); }, "state",
     "block_count must not be 0"},
    {"StateSectorNotDividingTheBlock",
     [](const fs::path& d) { ReplaceStateLine(d, "sector_size=512", "sector_size=1000"); }, "state",
     "not a multiple of sector_size"},
    {"NoFilesFolder", [](const fs::path& d) { Remove(d / "files"); }, "files",
     "file system folder is missing"},
    {"FilesIsAFile", [](const fs::path& d) { FileInPlace(d / "files"); }, "files", "not a folder"},
    {"NoChip1", [](const fs::path& d) { Remove(d / "nor1.bin"); }, "nor1.bin", "missing"},
    {"NoChip2", [](const fs::path& d) { Remove(d / "nor2.bin"); }, "nor2.bin", "missing"},
    {"Chip1IsAFolder", [](const fs::path& d) { FolderInPlace(d / "nor1.bin"); }, "nor1.bin",
     "not a regular file"},
    {"Chip2IsADanglingLink",
     [](const fs::path& d) {
       Remove(d / "nor2.bin");
       fs::create_symlink(d / "gone.bin", d / "nor2.bin");
     },
     "nor2.bin", "missing"},
    {"Chip1OneByteShort", [](const fs::path& d) { Resize(d / "nor1.bin", -1); }, "nor1.bin",
     "1048575 bytes, but the geometry"},
    {"Chip2OneByteLong", [](const fs::path& d) { Resize(d / "nor2.bin", 1); }, "nor2.bin",
     "1048577 bytes, but the geometry"},
    {"Chip2Empty", [](const fs::path& d) { fs::resize_file(d / "nor2.bin", 0); }, "nor2.bin",
     "0 bytes, but the geometry"},
    {"ChipsOfAnotherGeometry",
     [](const fs::path& d) { ReplaceStateLine(d, "block_count=16", "block_count=128"); },
     "nor1.bin", "needs 8388608"},
};

class UnusableFolder : public RunnerTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(UnusableFolder, IsRefusedWithOneLineNamingThePart) {
  const FolderCase& c = GetParam();
  MakeDevice();
  c.damage(device_);
  const Snapshot before = Take(device_);

  const RunResult run = Run("y\nYYY", "-s");

  EXPECT_EQ(run.status, STATUS_RUNNER_ERROR);
  EXPECT_EQ(run.out, "");
  ExpectOneMessageLine(run.err);
  const std::string part = c.part.empty() ? device_.string() : (device_ / c.part).string();
  EXPECT_EQ(run.err.find("fwupdate-sim: " + part), 0u) << run.err;
  EXPECT_NE(run.err.find(c.what), std::string::npos) << run.err << "\nwanted: " << c.what;
  EXPECT_EQ(Names(Changed(before, Take(device_))), "nothing");
}

INSTANTIATE_TEST_SUITE_P(Catalogue, UnusableFolder, ::testing::ValuesIn(FOLDER_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// chmod 000 stops no read for root; the folder-in-place cases above stand in for it there.
TEST_F(RunnerTest, UnreadablePartsAreRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not stop reads";
  for (const char* part : {"registry.reg", "state", "nor1.bin", "nor2.bin"}) {
    SCOPED_TRACE(part);
    std::error_code ec;
    fs::remove_all(device_, ec);
    MakeDevice();
    const Snapshot before = Take(device_);
    fs::permissions(device_ / part, fs::perms::none);
    const RunResult run = Run("", "-s");
    EXPECT_EQ(run.status, STATUS_RUNNER_ERROR);
    ExpectOneMessageLine(run.err);
    EXPECT_NE(run.err.find((device_ / part).string()), std::string::npos) << run.err;
    fs::permissions(device_ / part, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Names(Changed(before, Take(device_))), "nothing");
  }
}

// A folder name is shown as given, its line feed escaped: the message stays one line.
TEST_F(RunnerTest, FolderNameWithALineBreakStaysOnOneLine) {
  device_ = work_ / "two\nlines\xFF";
  const RunResult run = Run("", "-s");
  EXPECT_EQ(run.status, STATUS_RUNNER_ERROR);
  ExpectOneMessageLine(run.err);
  EXPECT_NE(run.err.find("two\\x0alines\\xff: no device folder here"), std::string::npos)
      << run.err;
}

TEST_F(RunnerTest, UnwritableTraceFileIsRefusedBeforeTheDeviceIsOpened) {
  MakeDevice();
  const Snapshot before = Take(device_);
  for (const fs::path& trace : {work_, work_ / "no-such-folder" / "trace"}) {
    const RunResult run = Run("", "-s", trace.string());
    EXPECT_EQ(run.status, STATUS_RUNNER_ERROR);
    EXPECT_EQ(run.out, "");
    ExpectOneMessageLine(run.err);
    EXPECT_NE(run.err.find("cannot write the trace file " + trace.string()), std::string::npos)
        << run.err;
  }
  EXPECT_EQ(Names(Changed(before, Take(device_))), "nothing");
}

// The settings writes fail as on a device whose NAND mount point is a file; nothing else is hurt.
// The device says nothing of it; the runner names each file it could not write, and why.
TEST_F(RunnerTest, NandFlashThatIsAFileLetsTheRunGoOn) {
  MakeDevice();
  FileInPlace(device_ / "files" / "NANDFlash");
  const Snapshot before = Take(device_);

  const RunResult run = Run("", "-s");

  EXPECT_EQ(run.status, 0) << run.err;
  std::string told;
  for (const char* file : {"lan1", "lan2", "lan3", "autolaunch"}) {
    told += std::string("fwupdate-sim: the device could not write \\NANDFlash\\") + file +
            ": \\NANDFlash is a file, not a folder (" +
            fs::canonical(device_ / "files" / "NANDFlash").string() +
            "); the updater says nothing of it, and that setting is not carried over\n";
  }
  EXPECT_EQ(run.err, told);
  EXPECT_NE(run.out.find("LAN3 Interface Configuration:\n"), std::string::npos);
  const std::string closing =
      "Do you want to keep the current network settings on the next boot (Y/N)?Y\n"
      "Do you want to keep the current automatic launch settings.(Y/N)?Y\n"
      "Reboot now? (Y/N)N\n";
  EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), closing.size())), closing);
  const Snapshot after = Take(device_);
  EXPECT_EQ(ChangedBesidesRegistry(before, after), "nor1.bin, nor2.bin, state");
  EXPECT_EQ(after.at("files/NANDFlash"), "file:not a folder\n");
  ExpectSameRegistry(before, after);
  ExpectImageOnChips();
}

// Chips that end inside flash 1's reserved area: the updater writes nowhere it must not, tells
// that the image did not get through, and the run ends without the closing questions.
TEST_F(RunnerTest, ChipsSmallerThanTheReservedAreaKeepFlash1Whole) {
  MakeDevice();
  ReplaceStateLine(device_, "block_size=65536", "block_size=4096");
  fs::resize_file(device_ / "nor1.bin", 0x10000);
  fs::resize_file(device_ / "nor2.bin", 0x10000);
  const Snapshot before = Take(device_);

  const RunResult run = Run("", "-s");

  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err,
            "fwupdate-sim: the update failed (read-failed): a sector of a flash chip could not "
            "be read back, so the image written is not verified\n"
            "fwupdate-sim: the device still runs, but it WILL NOT START if restarted: its image "
            "is damaged (first damaged block: flash 2 block 0); re-run the update first\n");
  // Sector 1536 is the first past the reserved area, beyond this flash 1's end.
  EXPECT_NE(run.out.find("Flash 1 Write Error: 1536\n"), std::string::npos) << run.out;
  const std::string end =
      "Update Complete...                  \r\nFirmware verification failed!!!\n";
  ASSERT_GE(run.out.size(), end.size());
  EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
  const Snapshot after = Take(device_);
  EXPECT_EQ(ChangedBesidesRegistry(before, after), "nor2.bin, state");
  ExpectSameRegistry(before, after);
}

}  // namespace
}  // namespace fw::test
