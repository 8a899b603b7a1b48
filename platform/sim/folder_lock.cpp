// One run at a time on a device folder: a flock on DIR/lock, which dies with its process.
#include "platform/sim/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace fw::sim {
namespace fs = std::filesystem;

namespace {

// The process holding a flock on the file (device, inode), as the kernel lists it; nullopt when
// nobody holds one now (the holder has just let go).
std::optional<long> FlockHolder(const struct stat& file) {
  std::ifstream locks("/proc/locks");
  // e.g. "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234567 0 EOF"; blocked waiters carry "->".
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, where;
    long pid = 0;
    if (!(fields >> number >> kind) || kind == "->") continue;
    if (!(fields >> advisory >> access >> pid >> where) || kind != "FLOCK") continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (makedev(major, minor) == file.st_dev && inode == file.st_ino) return pid;
  }
  return std::nullopt;
}

}  // namespace

Expected<FolderLock> FolderLock::Take(const fs::path& dir, Mode mode, bool* held) {
  if (held != nullptr) *held = false;
  const fs::path file = dir / LOCK_FILE;
  const bool shared = mode != Mode::Exclusive;
  // A folder without a state file is no device, and the open that follows says so; it is left
  // without a lock file of ours.
  struct stat state {};
  if (::stat((dir / "state").c_str(), &state) != 0) return FolderLock(-1);
  // O_NONBLOCK: a FIFO planted at the lock file must not hold the tool at its open.
  constexpr int FLAGS = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // show only reads: a folder made before the lock file existed gets none from it (the first
  // run makes it).
  const int fd = shared ? ::open(file.c_str(), O_RDONLY | FLAGS)
                        : ::open(file.c_str(), O_RDWR | O_CREAT | FLAGS, 0644);
  if (fd < 0) {
    if (shared && errno == ENOENT) return FolderLock(-1);
    return Unexpected("cannot use the lock file " + file.string() + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Unexpected(file.string() + ": not a regular file; the lock file must be one");
  }
  FolderLock lock(fd);
  // A shared lock waits for a holder about to finish: 20 tries, 50 ms apart.
  const int tries = mode == Mode::Shared ? 20 : mode == Mode::SharedAtOnce ? 1 : 3;
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return Unexpected("cannot lock " + file.string() + ": " + std::strerror(errno));
    }
    if (held != nullptr) *held = true;
    if (const std::optional<long> holder = FlockHolder(info); holder && !shared) {
      return Unexpected("the device is in use by another run (process " + std::to_string(*holder) +
                        ")");
    }
    if (attempt + 1 < tries) ::usleep(50000);
  }
  const std::optional<long> holder = FlockHolder(info);
  return Unexpected("the device is in use by another run" +
                    (holder ? " (process " + std::to_string(*holder) + ")" : std::string()));
}

bool FolderLock::HeldByAnother(const fs::path& dir) {
  const int fd = ::open((dir / LOCK_FILE).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace fw::sim
