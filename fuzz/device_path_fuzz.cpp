// Fuzzes the simulated file system's device paths (a driver's "Dll" value and the state file's
// hidden files reach it from files a person edits): a path splits into valid names that join and
// split back the same, and a path that is looked up never leads out of the device's folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/text.h"
#include "platform/sim/file_system.h"

namespace {

namespace fs = std::filesystem;

// The device's longest path, terminator included.
constexpr std::size_t MAX_PATH_CHARS = 260;

void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "device_path_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// A small device file system with links that stay inside it and links that lead out, made once
// for the whole fuzzing process and removed when it exits.
class Fixture {
 public:
  Fixture() : top_(fs::temp_directory_path() / ("device_path_fuzz." + std::to_string(::getpid()))) {
    std::error_code ec;
    fs::remove_all(top_, ec);
    const fs::path root = top_ / "files";
    fs::create_directories(root / "Windows", ec);
    fs::create_directories(root / "NANDFlash", ec);
    fs::create_directories(top_ / "outside", ec);
    std::ofstream(root / "Windows" / "reboot.exe") << "MZ";
    std::ofstream(root / "NANDFlash" / "lan1") << "Y";
    std::ofstream(top_ / "outside" / "secret") << "x";
    fs::create_directory_symlink("../outside", root / "out", ec);
    fs::create_directory_symlink("/", root / "slash", ec);
    fs::create_directory_symlink("Windows", root / "win", ec);
    fs::create_symlink("loop", root / "loop", ec);
    fs::create_symlink("../outside/secret", root / "Windows" / "secret.dll", ec);
    files_.emplace(root);
    root_ = fs::canonical(root, ec);
    if (ec) Fail("no fixture folder", ec.message());
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(top_, ec);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  const fw::sim::SimFileSystem& files() const { return *files_; }
  // Inside the root: the root itself, or below it without a way back up.
  bool Inside(const fs::path& host) const {
    const fs::path relative = host.lexically_relative(root_);
    if (relative.empty()) return false;
    for (const fs::path& part : relative) {
      if (part == "..") return false;
    }
    return true;
  }

 private:
  fs::path top_;
  fs::path root_;
  std::optional<fw::sim::SimFileSystem> files_;
};

const Fixture& TheFixture() {
  static const Fixture fixture;
  return fixture;
}

bool ValidName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c < 0x20 || std::u16string_view(u"\\:/*?\"<>|").find(c) != std::u16string_view::npos) {
      return false;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the spelling of the rest: UTF-8 text, or raw UTF-16LE code units
  // (which can hold unpaired surrogates).
  std::u16string path;
  if (data[0] % 2 == 0) {
    path = fw::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  } else {
    for (std::size_t i = 1; i + 1 < size; i += 2) {
      path.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
  }

  using fw::sim::SimFileSystem;
  const std::optional<std::vector<std::u16string>> names = SimFileSystem::SplitPath(path);
  if (names) {
    for (const std::u16string& name : *names) {
      if (!ValidName(name)) Fail("a name the device refuses", fw::Utf16ToUtf8(name));
    }
    if (!SimFileSystem::IsWithin(path, u"\\")) Fail("a path outside the root folder");
    // The length limit counts the text as given, so the joined form (a leading backslash added)
    // may be one character too long.
    const std::u16string joined = SimFileSystem::JoinPath(*names);
    if (joined.size() < MAX_PATH_CHARS) {
      if (SimFileSystem::SplitPath(joined) != names) Fail("a joined path splits differently");
      if (!SimFileSystem::SamePath(path, joined)) Fail("a path differs from itself joined");
    }
  }

  const std::optional<SimFileSystem::Entry> entry = TheFixture().files().Look(path);
  if (entry && !names) Fail("a refused path was looked up");
  if (entry && !TheFixture().Inside(entry->host)) {
    Fail("a path leads out of the device", entry->host.string());
  }
  if (entry && entry->exists && !entry->folder && entry->host.filename() == "secret") {
    Fail("a file outside the device was reached", entry->host.string());
  }
  return 0;
}
