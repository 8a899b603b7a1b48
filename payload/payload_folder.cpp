// Reading and writing payload folders on the host.
#include "payload/payload_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "flash/flash_control.h"
#include "platform/host/host_file.h"

namespace fw::payload {
namespace {

// description.reg is a few lines; a library and anything else at most what a program can hold.
constexpr std::uint64_t MAX_TEXT_BYTES = std::uint64_t{4} << 20;
constexpr std::uint64_t MAX_PROGRAM_BYTES = std::uint64_t{128} << 20;

// Each file's name beside its bytes, for const and mutable payloads alike.
template <class Files>
auto FileTable(Files& files) {
  return std::array{std::pair{IMAGE_FILE, &files.image},
                    std::pair{DESCRIPTION_FILE, &files.description},
                    std::pair{DRIVER_FILE, &files.driver}, std::pair{LOCK_FILE, &files.lock}};
}

// The file at path is a regular file of exactly these bytes: left alone, its time with it. An
// unreadable one counts as changed; a link is always replaced by a file of the folder's own.
bool HoldsAlready(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) != bytes.size()) {
    return false;
  }
  HostRead how;
  how.maxBytes = bytes.size();
  const auto existing = ReadHostBytes(path, how);
  return existing && std::equal(existing->begin(), existing->end(), bytes.begin(), bytes.end());
}

}  // namespace

Expected<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
  HostRead how;
  how.name = path.filename().string();
  how.followLinks = true;
  if (how.name == IMAGE_FILE) {
    how.maxBytes = IMAGE_AREA_LIMIT;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(IMAGE_AREA_LIMIT));
    // The checker's words for an image too large, which the reader meets first.
    how.limit = "the image area's " + std::to_string(IMAGE_AREA_LIMIT) + " (" + hex + ")";
  } else if (how.name == DESCRIPTION_FILE) {
    how.maxBytes = MAX_TEXT_BYTES;
    how.limit = "the " + std::to_string(MAX_TEXT_BYTES) + " bytes a description may have";
  } else {
    how.maxBytes = MAX_PROGRAM_BYTES;
    how.limit = "the " + std::to_string(MAX_PROGRAM_BYTES) + " bytes a device program can hold";
  }
  return ReadHostBytes(path, how);
}

Expected<void> WriteFileIfChanged(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes) {
  if (HoldsAlready(path, bytes)) return {};
  return ReplaceHostFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Expected<void> WritePayloadFolder(const std::filesystem::path& folder, const PayloadFiles& files) {
  namespace fs = std::filesystem;
  std::error_code code;
  // The folders made here, innermost first: taken away again when the files cannot be written,
  // as long as nothing else has come into them.
  std::vector<fs::path> made;
  for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, code));
       p = p.parent_path()) {
    made.push_back(p);
    if (p == p.parent_path()) break;
  }
  const auto fail = [&made](std::string why) {
    std::error_code ignored;
    for (const fs::path& p : made) fs::remove(p, ignored);  // only an empty one goes
    return Unexpected(std::move(why));
  };
  fs::create_directories(folder, code);
  if (code) return fail(folder.string() + ": cannot be created: " + code.message());
  // Every new file made before any is moved into place: a FIFO or folder at one name refuses the
  // whole folder, not the files after those written.
  std::vector<std::pair<HostFileWriter, const std::vector<std::uint8_t>*>> writers;
  for (const auto& [name, bytes] : FileTable(files)) {
    const fs::path path = folder / name;
    if (HoldsAlready(path, *bytes)) continue;
    Expected<HostFileWriter> writer = HostFileWriter::Begin(path);
    if (!writer) return fail("cannot write " + path.string() + ": " + writer.error());
    writers.emplace_back(std::move(*writer), bytes);
  }
  std::string why;
  for (auto& [writer, bytes] : writers) {
    writer.Write(*bytes);
    if (Expected<void> done = writer.Commit(); !done) {
      why = "cannot write " + writer.target().string() + ": " + done.error();
      break;
    }
  }
  if (why.empty()) return {};
  writers.clear();  // the new files not yet moved go first, so that the folder can be empty
  return fail(why);
}

Expected<void> CheckFolderExists(const std::filesystem::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    const int error = errno;
    return Unexpected(folder.string() + ": " +
                      (error == ENOENT
                           ? std::string("no such folder")
                           : "cannot be read: " + std::generic_category().message(error)));
  }
  if (!S_ISDIR(info.st_mode)) return Unexpected(folder.string() + ": not a folder");
  return {};
}

Expected<PayloadFiles> ReadPayloadFolder(const std::filesystem::path& folder) {
  PayloadFiles files;
  for (const auto& [name, bytes] : FileTable(files)) {
    auto read = ReadWholeFile(folder / name);
    if (!read) return Unexpected(read.error());
    *bytes = std::move(*read);
  }
  return files;
}

}  // namespace fw::payload
