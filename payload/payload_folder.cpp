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

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                       std::string& error) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    error = Fault(path, "is a folder, not a file");
    return std::nullopt;
  }
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = Fault(path, std::string("cannot be read: ") + std::strerror(errno));
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  const auto size = std::filesystem::file_size(path, code);
  if (!code) bytes.reserve(static_cast<std::size_t>(size));
  std::uint8_t chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (std::ferror(file.get())) {
    error = Fault(path, std::string("read failed: ") + std::strerror(errno));
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> WriteFileIfChanged(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes) {
  std::error_code code;
  if (std::filesystem::is_regular_file(path, code) &&
      std::filesystem::file_size(path, code) == bytes.size()) {
    std::string ignored;  // unreadable counts as changed
    const auto existing = ReadWholeFile(path, ignored);
    if (existing && std::equal(existing->begin(), existing->end(), bytes.begin())) {
      return std::nullopt;
    }
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return Fault(path, std::string("cannot be created: ") + std::strerror(errno));
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    return Fault(path, std::string("write failed: ") + std::strerror(errno));
  }
  if (std::fclose(file.release()) != 0) {
    return Fault(path, std::string("write failed: ") + std::strerror(errno));
  }
  return std::nullopt;
}

std::optional<std::string> WritePayloadFolder(const std::filesystem::path& folder,
                                              const PayloadFiles& files) {
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  if (code) return folder.string() + ": cannot be created: " + code.message();
  for (const auto& [name, bytes] : FileTable(files)) {
    if (auto fault = WriteFileIfChanged(folder / name, *bytes)) return fault;
  }
  return std::nullopt;
}

std::optional<PayloadFiles> ReadPayloadFolder(const std::filesystem::path& folder,
                                              std::string& error) {
  PayloadFiles files;
  for (const auto& [name, bytes] : FileTable(files)) {
    auto read = ReadWholeFile(folder / name, error);
    if (!read) return std::nullopt;
    *bytes = std::move(*read);
  }
  return files;
}

}  // namespace fw::payload
