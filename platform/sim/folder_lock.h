// One run at a time on a device folder: a flock on DIR/lock, which dies with its process.
#pragma once

#include <filesystem>

#include "platform/host/expected.h"

namespace fw::sim {

// The lock file inside every device folder, empty: a run that is refused, or changes nothing,
// leaves the folder as it was. Who holds it is the kernel's to say (/proc/locks).
inline constexpr char LOCK_FILE[] = "lock";

// Held until destroyed (or until the process ends, however it ends).
class FolderLock {
 public:
  enum class Mode {
    Exclusive,     // run, restart, init: refused at once when held
    Shared,        // show: waits a moment for a holder to finish, then refused
    SharedAtOnce,  // show over many folders: refused at once when held exclusively
  };
  // The lock on dir, or one line: "the device is in use by another run (process N)", or why the
  // lock file cannot be used. A folder without a state file (no device; the open that follows
  // says so) is left alone, and a shared lock on a folder without a lock file (made before
  // there was one; no run has held it since) goes on without one. *held (when given) says
  // whether the refusal was because another process holds the lock.
  static Expected<FolderLock> Take(const std::filesystem::path& dir, Mode mode,
                                   bool* held = nullptr);
  // Whether another process holds dir's lock exclusively now: one look, without naming the
  // holder, for a caller that waits for many folders at once.
  static bool HeldByAnother(const std::filesystem::path& dir);
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace fw::sim
