// The chips' thread: a sync that fails there reaches the chip's own Sync, the thread takes no
// signal, and a chip's pieces are handed to the disk once, below the offset written.
#include "platform/sim/chip_flusher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace fw::sim {
namespace {

namespace fs = std::filesystem;

class ChipFlusherTest : public ::testing::Test {
 protected:
  std::unique_ptr<MappedChip> MapChip(const std::string& name, std::uint64_t size) {
    const fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary)
        .write(std::string(size, '\xFF').data(), static_cast<std::streamsize>(size));
    auto mapped = MappedChip::Map(file, size);
    EXPECT_TRUE(mapped) << mapped.error();
    return mapped ? std::move(*mapped) : nullptr;
  }
  // Puts a descriptor on which every sync fails (a character device) where the chip file's
  // own descriptor was.
  static void BreakDescriptorOf(const fs::path& file) {
    const fs::path wanted = fs::canonical(file);
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(entry.path(), ec) == wanted) {
        const int fd = std::stoi(entry.path().filename().string());
        const int broken = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(::dup2(broken, fd), 0);
        ::close(broken);
        return;
      }
    }
    FAIL() << "no descriptor of " << file;
  }
  test::TempFolder folder_{"fw-chip-flusher-test"};
  fs::path dir_ = folder_.path();
};

TEST_F(ChipFlusherTest, ASyncThatFailedInTheThreadFailsTheChipsSync) {
  std::unique_ptr<MappedChip> good = MapChip("nor1.bin", 65536);
  std::unique_ptr<MappedChip> bad = MapChip("nor2.bin", 65536);
  ASSERT_TRUE(good && bad);
  BreakDescriptorOf(dir_ / "nor2.bin");
  good->bytes()[10] = 0;
  bad->bytes()[10] = 0;
  ChipFlusher flusher(dir_, {good.get(), bad.get()});
  flusher.SyncChips();
  // Stop does what was asked before it, however soon the thread woke: the failure is known now.
  flusher.Stop();
  EXPECT_TRUE(good->Sync());
  EXPECT_FALSE(bad->Sync()) << "the save would take a chip the disk refused for written";
}

TEST_F(ChipFlusherTest, TheThreadBlocksEverySignal) {
  std::unique_ptr<MappedChip> chip = MapChip("nor1.bin", 4096);
  ASSERT_TRUE(chip);
  ChipFlusher flusher(dir_, {chip.get()});
  flusher.Flush();  // the thread starts at the first request
  const std::string self = std::to_string(::gettid());
  std::vector<std::string> masks;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("SigBlk:")) masks.push_back(line);
    }
  }
  flusher.Stop();
  ASSERT_FALSE(masks.empty()) << "no thread of the flusher's";
  for (const std::string& mask : masks) {
    // SIGINT and SIGTERM are the runner's; every one of the first 31 is blocked but the two no
    // thread can block.
    const unsigned long long blocked =
        std::stoull(mask.substr(mask.find_first_not_of("SigBlk:\t ")), nullptr, 16);
    const unsigned long long unblockable = (1ull << (SIGKILL - 1)) | (1ull << (SIGSTOP - 1));
    EXPECT_EQ(blocked & 0x7FFFFFFFull, 0x7FFFFFFFull & ~unblockable) << mask;
  }
}

TEST(WrittenUpTo, StartsEachWholePieceBelowTheOffsetOnce) {
  test::TempFolder folder("fw-written-up-to-test");
  constexpr std::uint64_t PIECE = MappedChip::WRITE_BACK_PIECE;
  const fs::path file = folder.path() / "nor1.bin";
  std::ofstream(file, std::ios::binary)
      .write(std::string(4 * PIECE, '\xFF').data(), static_cast<std::streamsize>(4 * PIECE));
  auto mapped = MappedChip::Map(file, 4 * PIECE);
  ASSERT_TRUE(mapped) << mapped.error();
  MappedChip& chip = **mapped;
  const struct {
    std::uint64_t offset;
    bool started;
  } steps[] = {
      {PIECE - 1, false},     // no whole piece below it yet
      {PIECE, true},          // the first piece
      {PIECE + 4096, false},  // the same piece again: already started
      {3 * PIECE + 5, true},  // the second and third together
      {2 * PIECE, false},     // below what was started
      {4 * PIECE, true},      // the last, at the chip's end
  };
  for (const auto& step : steps) {
    EXPECT_EQ(chip.WrittenUpTo(step.offset), step.started) << "offset " << step.offset;
  }
}

}  // namespace
}  // namespace fw::sim
