// Reading and writing payload folders on the host.
#include "payload/payload_folder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace fw::payload {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Fault(const std::filesystem::path& path, std::string_view what) {
  return path.filename().string() + ": " + std::string(what);
}

// Each file's name beside its bytes, for const and mutable payloads alike.
template <class Files>
auto FileTable(Files& files) {
  return std::array{std::pair{IMAGE_FILE, &files.image},
                    std::pair{DESCRIPTION_FILE, &files.description},
                    std::pair{DRIVER_FILE, &files.driver}, std::pair{LOCK_FILE, &files.lock}};
}

}  // namespace

Expected<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    return Unexpected(Fault(path, "is a folder, not a file"));
  }
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return Unexpected(Fault(path, std::string("cannot be read: ") + std::strerror(errno)));
  std::vector<std::uint8_t> bytes;
  const auto size = std::filesystem::file_size(path, code);
  if (!code) bytes.reserve(static_cast<std::size_t>(size));
  std::uint8_t chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (std::ferror(file.get())) {
    return Unexpected(Fault(path, std::string("read failed: ") + std::strerror(errno)));
  }
  return bytes;
}

Expected<void> WriteFileIfChanged(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes) {
  std::error_code code;
  if (std::filesystem::is_regular_file(path, code) &&
      std::filesystem::file_size(path, code) == bytes.size()) {
    // Unreadable counts as changed.
    const auto existing = ReadWholeFile(path);
    if (existing && std::equal(existing->begin(), existing->end(), bytes.begin())) return {};
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    return Unexpected(Fault(path, std::string("cannot be created: ") + std::strerror(errno)));
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    return Unexpected(Fault(path, std::string("write failed: ") + std::strerror(errno)));
  }
  if (std::fclose(file.release()) != 0) {
    return Unexpected(Fault(path, std::string("write failed: ") + std::strerror(errno)));
  }
  return {};
}

Expected<void> WritePayloadFolder(const std::filesystem::path& folder, const PayloadFiles& files) {
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  if (code) return Unexpected(folder.string() + ": cannot be created: " + code.message());
  for (const auto& [name, bytes] : FileTable(files)) {
    if (Expected<void> written = WriteFileIfChanged(folder / name, *bytes); !written) {
      return written;
    }
  }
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
