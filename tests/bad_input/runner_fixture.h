// The runner on a small device in a work folder, with its standard input and output redirected to
// files, and snapshots of the folder to tell what a run changed.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/text.h"
#include "platform/sim/device_folder.h"
#include "platform/sim/registry.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_device.h"
#include "tests/support/test_payload.h"
#include "tools/flash_map.h"
#include "tools/options.h"
#include "tools/runner.h"

namespace fw::test {

namespace fs = std::filesystem;
using tools::STATUS_RUNNER_ERROR;

using tools::STATUS_RUNNER_ERROR;

inline constexpr std::uint32_t IMAGE_BYTES = 0x50000;  // four blocks on flash 1 and one on flash 2

inline std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.flush()) << "cannot write " << file;
}

// Every entry below a folder: a file's bytes, a folder or a link marked as such.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot Take(const fs::path& dir) {
  Snapshot snapshot;
  std::error_code ec;
  const fs::file_status top = fs::symlink_status(dir, ec);
  if (!fs::exists(top)) return snapshot;
  if (!fs::is_directory(top)) {
    snapshot["."] = "file:" + ReadBytes(dir);
    return snapshot;
  }
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string name = fs::relative(it->path(), dir).string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      snapshot[name] = "link:" + fs::read_symlink(it->path(), ec).string();
    } else if (fs::is_directory(status)) {
      snapshot[name] = "folder";
    } else {
      snapshot[name] = "file:" + ReadBytes(it->path());
    }
  }
  return snapshot;
}

// The entries that differ, by name.
inline std::set<std::string> Changed(const Snapshot& before, const Snapshot& after) {
  std::set<std::string> names;
  for (const auto& [name, content] : before) {
    const auto it = after.find(name);
    if (it == after.end() || it->second != content) names.insert(name);
  }
  for (const auto& [name, content] : after) {
    if (!before.contains(name)) names.insert(name);
  }
  return names;
}

inline std::string Names(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out.empty() ? "nothing" : out;
}

// What a run changed besides registry.reg, which a run saves in its own layout, and history,
// where each run that began adds its line (tests/tools/run_history.sh checks that).
inline std::string ChangedBesidesRegistry(const Snapshot& before, const Snapshot& after) {
  std::set<std::string> names = Changed(before, after);
  names.erase("registry.reg");
  names.erase("history");
  return Names(names);
}

// registry.reg holds the same keys and values.
inline void ExpectSameRegistry(const Snapshot& before, const Snapshot& after) {
  const auto text = [](const Snapshot& s) {
    const auto it = s.find("registry.reg");
    return it == s.end() ? std::string() : it->second.substr(5);
  };
  const auto was = sim::SimRegistry::Load(text(before));
  ASSERT_TRUE(was) << was.error();
  const auto is = sim::SimRegistry::Load(text(after));
  ASSERT_TRUE(is) << is.error();
  EXPECT_EQ(is->Save(), was->Save());
}

// True when bytes are well-formed UTF-8.
inline bool ValidUtf8(std::string_view bytes) {
  return Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes &&
         Utf8ToUtf16(bytes).find(u'\xFFFD') == std::u16string::npos;
}

// One message line of the runner's own: its prefix, one line feed at the end, nothing that
// moves a terminal's cursor or starts an escape, and text a terminal can show.
inline void ExpectOneMessageLine(const std::string& err) {
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.rfind("fwupdate-sim: ", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    const auto c = static_cast<unsigned char>(err[i]);
    EXPECT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << int{c} << " at " << i << ": " << err;
  }
  EXPECT_TRUE(ValidUtf8(err)) << err;
}

struct RunResult {
  int status = -1;
  std::string out;         // the updater's console
  std::string err;         // the runner's own lines but the device time
  std::string deviceTime;  // the device time line every run that reached the device ends with
};

// Takes the device time line out of a run's messages: tests here look at the others.
inline void SplitDeviceTime(RunResult& result) {
  const std::string line = "fwupdate-sim: on the device: ";
  const std::size_t at = result.err.find(line);
  if (at == std::string::npos) return;
  const std::size_t end = result.err.find('\n', at);
  ASSERT_NE(end, std::string::npos) << result.err;
  result.deviceTime = result.err.substr(at, end + 1 - at);
  result.err.erase(at, end + 1 - at);
  EXPECT_EQ(result.err.find(line), std::string::npos) << "two device time lines";
}

// A work folder with a small device in work/device, and the runner on it with real standard
// input and output (redirected to files beside the device).
class RunnerTest : public ::testing::Test {
 protected:
  RunnerTest() : payload_(TestPayload::Make(IMAGE_BYTES)), store_(payload_.Store()) {
    device_ = work_ / "device";
  }
  ~RunnerTest() override {
    // A test may leave the device unreadable; its folder must still go.
    std::error_code ec;
    fs::permissions(device_, fs::perms::owner_all, fs::perm_options::add, ec);
  }

  void MakeDevice() {
    sim::InitOptions init;
    init.geometry = SMALL_CHIPS;
    const Expected<void> made = sim::InitDeviceFolder(device_, init);
    ASSERT_TRUE(made) << made.error();
  }

  RunResult Run(std::string_view input, std::string argumentText = {}, std::string trace = {}) {
    tools::Options options;
    options.command = tools::Command::Run;
    options.dir = device_.string();
    options.noWait = true;
    options.argumentText = std::move(argumentText);
    options.traceFile = std::move(trace);
    const fs::path inFile = work_ / "stdin";
    const fs::path outFile = work_ / "stdout";
    WriteBytes(inFile, input);

    RunResult result;
    std::fflush(stdout);
    const int savedIn = ::dup(STDIN_FILENO);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int in = ::open(inFile.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (savedIn < 0 || savedOut < 0 || in < 0 || out < 0) std::abort();
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::close(in);
    ::close(out);
    std::ostringstream err;
    result.status = tools::RunCommand(options, store_, err);
    ::dup2(savedIn, STDIN_FILENO);
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedIn);
    ::close(savedOut);
    result.out = ReadBytes(outFile);
    result.err = err.str();
    SplitDeviceTime(result);
    return result;
  }

  // The chips hold the payload's image where the updater puts it.
  void ExpectImageOnChips() {
    const std::string chip1 = ReadBytes(device_ / "nor1.bin");
    const std::string chip2 = ReadBytes(device_ / "nor2.bin");
    tools::FlashView view;
    view.chip1 = {reinterpret_cast<const std::uint8_t*>(chip1.data()), chip1.size()};
    view.chip2 = {reinterpret_cast<const std::uint8_t*>(chip2.data()), chip2.size()};
    view.sectorSize = SMALL_CHIPS.sectorSize;
    view.blockSize = SMALL_CHIPS.blockSize;
    view.image = payload_.image;
    const tools::ImageCheck check = tools::CheckImage(view);
    EXPECT_TRUE(check.verified) << "chip " << check.chip << " offset " << check.offset;
  }

  TestPayload payload_;
  MemoryPayloadStore store_;
  TempFolder folder_{"fw-bad-input"};
  fs::path work_ = folder_.path();
  fs::path device_;
};

}  // namespace fw::test
