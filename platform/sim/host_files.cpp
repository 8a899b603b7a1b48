// Host file input and output for the simulated device, retried when a signal interrupts it.
#include "platform/sim/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace fw::sim {
namespace fs = std::filesystem;

bool WriteAll(int fd, const void* bytes, std::size_t count, std::size_t* done) {
  const auto* data = static_cast<const std::uint8_t*>(bytes);
  std::size_t written = 0;
  bool ok = true;
  while (written < count) {
    const ssize_t n = ::write(fd, data + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (done != nullptr) *done = written;
  return ok;
}

Expected<std::string> ReadHostFile(const fs::path& file, std::size_t maxBytes) {
  // Not blocking: a FIFO planted at the file must not hold the open until a writer comes.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Unexpected("cannot open " + file.string() + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Unexpected(file.string() + ": not a regular file");
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      return Unexpected("cannot read " + file.string() + ": " + std::strerror(saved));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // Counted as read, not as stat says: the file may grow while it is read.
    if (bytes.size() > maxBytes) {
      ::close(fd);
      return Unexpected(file.string() + ": larger than " + std::to_string(maxBytes) + " bytes");
    }
  }
  ::close(fd);
  return bytes;
}

Expected<void> WriteHostFile(const fs::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Unexpected("cannot create " + file.string() + ": " + std::strerror(errno));
  const bool written = WriteAll(fd, bytes.data(), bytes.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    return Unexpected("cannot write " + file.string() + ": " + std::strerror(errno));
  }
  return {};
}

Expected<void> ReplaceHostFile(const fs::path& file, std::string_view bytes) {
  // A name of its own, made by this open alone: whatever was planted beside the file (a link to
  // somewhere outside, a folder, another run's temporary file) is never opened or followed.
  std::random_device entropy;
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, ".%08x.new", static_cast<unsigned>(entropy()));
    temp = file.string() + tag;
    do {
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Unexpected("cannot write " + file.string() + ": " + std::strerror(errno));
  bool ok = WriteAll(fd, bytes.data(), bytes.size());
  // On the disk before the rename, so that a host crash too leaves one whole file.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) ok = false;
  if (!ok) {
    // The file that failed: the new one, unless only the rename over the old one did.
    const std::string why =
        (fd < 0 ? "cannot create " + temp.string() + " to replace " : "cannot write ") +
        file.string() + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return Unexpected(why);
  }
  return {};
}

}  // namespace fw::sim
