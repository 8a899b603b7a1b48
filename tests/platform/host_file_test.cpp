// The host file reader and writer on hostile paths: FIFOs, devices, links, sparse huge files.
#include "platform/host/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace fw {
namespace {

namespace fs = std::filesystem;

class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "fw-host-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  static std::string Text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The names in the folder, sorted: what a writer left behind.
  std::string Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    std::string all;
    for (const std::string& name : names) all += name + " ";
    return all;
  }

  fs::path dir_;
};

TEST_F(HostFileTest, ReadsOnlyRegularFilesWithinTheBound) {
  Put("four", "1234");
  // A sparse file far past the bound: refused from its size, nothing read.
  ASSERT_EQ(::truncate(Put("sparse", "").c_str(), off_t{1} << 40), 0);
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "four", dir_ / "link");
  fs::create_symlink("/dev/zero", dir_ / "zero");

  const struct {
    const char* path;
    std::uint64_t maxBytes;
    bool followLinks;
    std::string expected;  // the bytes, or the refusal after "<path>: "
    bool ok;
  } cases[] = {
      {"four", 4, false, "1234", true},
      {"four", 3, false, "4 bytes, more than 3 bytes", false},
      {"sparse", 4096, false, "1099511627776 bytes, more than 4096 bytes", false},
      {"fifo", 4096, false, "a FIFO, not a regular file", false},
      {"folder", 4096, false, "a folder, not a regular file", false},
      {"link", 4096, false, "a symbolic link, which is not followed here", false},
      {"link", 4096, true, "1234", true},
      {"zero", 4096, true, "a character device, not a regular file", false},
      {"missing", 4096, false, "cannot be read: No such file or directory", false},
  };
  for (const auto& c : cases) {
    HostRead how;
    how.maxBytes = c.maxBytes;
    how.followLinks = c.followLinks;
    const Expected<std::string> read = ReadHostFile(dir_ / c.path, how);
    const std::string got = read ? *read : read.error();
    EXPECT_EQ(got, c.ok ? c.expected : (dir_ / c.path).string() + ": " + c.expected)
        << c.path << " " << c.maxBytes;
    // A piece at a time: the same bytes, or the same refusal.
    std::string pieces;
    const Expected<std::uint64_t> length =
        ReadHostPieces(dir_ / c.path, how, [&pieces](std::span<const std::uint8_t> piece) {
          pieces.append(piece.begin(), piece.end());
        });
    EXPECT_EQ(length ? pieces : length.error(), got) << c.path << " in pieces";
    if (length) {
      EXPECT_EQ(*length, pieces.size()) << c.path;
    }
  }
}

TEST_F(HostFileTest, PiecesComeInOrderAndNoneHoldsTheWholeOfALargeFile) {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += std::to_string(i) + ",";
  HostRead how;
  how.maxBytes = text.size();
  std::string joined;
  std::size_t largest = 0;
  const Expected<std::uint64_t> length =
      ReadHostPieces(Put("large", text), how, [&](std::span<const std::uint8_t> piece) {
        joined.append(piece.begin(), piece.end());
        largest = std::max(largest, piece.size());
      });
  ASSERT_TRUE(length) << length.error();
  EXPECT_EQ(*length, text.size());
  EXPECT_EQ(joined, text);
  EXPECT_LT(largest, text.size());
}

TEST_F(HostFileTest, ARefusalSpeaksOfTheBoundInTheCallersWords) {
  ASSERT_EQ(::truncate(Put("image.bin", "").c_str(), 100), 0);
  HostRead how;
  how.maxBytes = 64;
  how.limit = "the image area's 64";
  how.name = "image.bin";
  EXPECT_EQ(ReadHostBytes(dir_ / "image.bin", how).error(),
            "image.bin: 100 bytes, more than the image area's 64");
}

// What each hostile thing at the target does to a write: replaced, or refused, and nothing it
// leads to is touched; no new file is left beside it either way.
TEST_F(HostFileTest, WritesANewFileInPlaceOfWhateverIsThere) {
  const struct {
    const char* name;
    std::function<void(const fs::path& target, const fs::path& victim)> plant;
    std::string refusal;  // empty: written
  } cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}, ""},
      {"an older file", [](const fs::path& t, const fs::path&) { std::ofstream(t) << "old"; }, ""},
      {"a symbolic link", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v, t); },
       ""},
      {"a hard link", [](const fs::path& t, const fs::path& v) { fs::create_hard_link(v, t); }, ""},
      {"a dangling link",
       [](const fs::path& t, const fs::path& v) { fs::create_symlink(v.string() + "-none", t); },
       ""},
      {"a FIFO", [](const fs::path& t, const fs::path&) { ::mkfifo(t.c_str(), 0600); },
       "a FIFO, not a regular file"},
      {"a link to a FIFO",
       [](const fs::path& t, const fs::path& v) {
         ::mkfifo((v.string() + ".fifo").c_str(), 0600);
         fs::create_symlink(v.string() + ".fifo", t);
       },
       "a symbolic link to a FIFO, not a regular file"},
      {"a link to a device",
       [](const fs::path& t, const fs::path&) { fs::create_symlink("/dev/null", t); },
       "a symbolic link to a character device, not a regular file"},
      {"a folder", [](const fs::path& t, const fs::path&) { fs::create_directory(t); },
       "Is a directory"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
    const fs::path target = dir_ / "out" / "report";
    const fs::path victim = Put("victim", "not the writer's");
    c.plant(target, victim);

    const Expected<void> written = ReplaceHostFile(target, "new bytes");
    if (c.refusal.empty()) {
      EXPECT_EQ(written.error(), "") << c.name;
      EXPECT_FALSE(fs::is_symlink(target)) << c.name;
      EXPECT_EQ(Text(target), "new bytes") << c.name;
      EXPECT_EQ(fs::hard_link_count(target), 1u) << c.name;
    } else {
      EXPECT_EQ(written.error(), "cannot write " + target.string() + ": " + c.refusal) << c.name;
    }
    EXPECT_EQ(Text(victim), "not the writer's") << c.name;
    std::size_t inOut = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_ / "out")) ++inOut;
    EXPECT_EQ(inOut, 1u) << c.name;  // the new file or what was planted, and nothing else
  }
}

TEST_F(HostFileTest, AWriterNotCommittedLeavesTheTargetAsItWas) {
  const fs::path target = Put("trace", "an earlier trace");
  {
    Expected<HostFileWriter> writer = HostFileWriter::Begin(target);
    ASSERT_TRUE(writer) << writer.error();
    writer->stream() << "half a trace";
    writer->stream().flush();
    EXPECT_EQ(Text(target), "an earlier trace");
  }
  EXPECT_EQ(Text(target), "an earlier trace");
  EXPECT_EQ(Names(), "trace ");

  Expected<HostFileWriter> writer = HostFileWriter::Begin(target);
  ASSERT_TRUE(writer) << writer.error();
  // More than the writer buffers, so that it is written in pieces.
  const std::string line(1000, 'x');
  for (int i = 0; i < 200; ++i) writer->stream() << line << '\n';
  ASSERT_EQ(writer->Commit().error(), "");
  EXPECT_EQ(fs::file_size(target), 200u * 1001u);
  EXPECT_EQ(Names(), "trace ");
}

TEST_F(HostFileTest, AReplacedFileKeepsItsModeAndANewOneTakesTheUmasks) {
  const fs::path kept = Put("state", "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  ASSERT_EQ(ReplaceHostFile(kept, "new").error(), "");
  struct stat info {};
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Text(kept), "new");

  const mode_t mask = ::umask(022);
  ASSERT_EQ(ReplaceHostFile(dir_ / "fresh", "new").error(), "");
  ::umask(mask);
  ASSERT_EQ(::stat((dir_ / "fresh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace fw
