// A chip file mapped into memory, so that the simulated flash writes reach the file as they happen.
#include "platform/sim/mapped_chip.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace fw::sim {

Expected<std::unique_ptr<MappedChip>> MappedChip::Map(const std::filesystem::path& file,
                                                      std::uint64_t size, bool privateCopy) {
  const auto fail = [&](const std::string& what) {
    return Unexpected("chip file " + file.string() + ": " + what);
  };
  if (size == 0 || size > std::numeric_limits<std::size_t>::max()) {
    return fail("a chip of " + std::to_string(size) + " bytes cannot be mapped");
  }
  const int fd = ::open(file.c_str(), (privateCopy ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot open: ") + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int saved = errno;
    ::close(fd);
    return fail(std::string("cannot examine: ") + std::strerror(saved));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  if (static_cast<std::uint64_t>(info.st_size) != size) {
    ::close(fd);
    return fail("is " + std::to_string(info.st_size) + " bytes, expected " + std::to_string(size) +
                " bytes");
  }
  const auto length = static_cast<std::size_t>(size);
  if (privateCopy) {
    // Read, not mapped: reading a mapped hole of a sparse file on a full tmpfs dies of SIGBUS.
    void* data =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) {
      const int saved = errno;
      ::close(fd);
      return fail(std::string("cannot map: ") + std::strerror(saved));
    }
    std::unique_ptr<MappedChip> chip(new MappedChip(static_cast<std::uint8_t*>(data), length, -1));
    for (std::size_t done = 0; done < length;) {
      const ssize_t n = ::pread(fd, chip->data_ + done, length - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int saved = n < 0 ? errno : EIO;
        ::close(fd);
        return fail(std::string("cannot read: ") + std::strerror(saved));
      }
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return chip;
  }
  // Every block of the file allocated before the first write, so that a full disk is a refusal
  // now rather than a SIGBUS in the middle of an erase.
  int allocated = 0;
  do {
    allocated = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  } while (allocated == EINTR);
  if (allocated != 0 && allocated != EOPNOTSUPP) {
    ::close(fd);
    return fail("cannot allocate its " + std::to_string(size) + " bytes on the disk (" +
                std::strerror(allocated) + "); nothing was changed");
  }
  void* data = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    const int saved = errno;
    ::close(fd);
    return fail(std::string("cannot map: ") + std::strerror(saved));
  }
  // Kept open: the writes are started through it while the run goes on.
  return std::unique_ptr<MappedChip>(new MappedChip(static_cast<std::uint8_t*>(data), length, fd));
}

MappedChip::~MappedChip() {
  ::munmap(data_, size_);
  if (fd_ >= 0) ::close(fd_);
}

void MappedChip::StartWriteBack(std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
  if (fd_ < 0 || offset >= size_) return;
  length = std::min<std::uint64_t>(length, size_ - offset);
  // Only a head start: a failure here shows again, and counts, in Sync.
  (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

bool MappedChip::WrittenUpTo(std::uint64_t offset) {
  const std::uint64_t end = offset / WRITE_BACK_PIECE * WRITE_BACK_PIECE;
  if (fd_ < 0 || end <= startedUpTo_) return false;
  StartWriteBack(startedUpTo_, end - startedUpTo_);
  startedUpTo_ = end;
  return true;
}

void MappedChip::SyncData() {
  // The file's dirty pages are the mapping's: syncing the file writes them.
  if (fd_ >= 0 && ::fdatasync(fd_) != 0) syncFailed_ = true;
}

bool MappedChip::Sync() { return fd_ < 0 || (!syncFailed_ && ::msync(data_, size_, MS_SYNC) == 0); }

}  // namespace fw::sim
