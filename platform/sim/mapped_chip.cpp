// A chip file mapped into memory, so that the simulated flash writes reach the file as they happen.
#include "platform/sim/mapped_chip.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
  void* data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE,
                      privateCopy ? MAP_PRIVATE : MAP_SHARED, fd, 0);
  const int saved = errno;
  ::close(fd);  // The mapping keeps the file.
  if (data == MAP_FAILED) return fail(std::string("cannot map: ") + std::strerror(saved));
  return std::unique_ptr<MappedChip>(new MappedChip(static_cast<std::uint8_t*>(data),
                                                    static_cast<std::size_t>(size), privateCopy));
}

MappedChip::~MappedChip() { ::munmap(data_, size_); }

bool MappedChip::Sync() { return privateCopy_ || ::msync(data_, size_, MS_SYNC) == 0; }

}  // namespace fw::sim
