// Preloaded into a command under test: logs what each sync made durable, for the crash-point
// test to rebuild the folder as the disk would hold it after a host crash at any of them. A file
// synced (fsync, fdatasync, or msync of a shared mapping) has its bytes saved then; a folder
// synced has its entries listed then; a file or folder made has its inode noted as new (empty),
// so that an inode the host reuses is not taken for the old file. Nothing else is durable.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

const char* LogDir() { return std::getenv("CRASH_RECORDER_DIR"); }

// The mappings of files, to find what an msync writes.
struct Mapping {
  const std::uint8_t* address;
  std::size_t length;
  ino_t inode;
};
std::vector<Mapping>& Mappings() {
  static std::vector<Mapping> mappings;
  return mappings;
}

void Append(const std::string& line) {
  const std::string file = std::string(LogDir()) + "/events";
  const int fd = Real<int (*)(const char*, int, ...)>("open")(
      file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// Saves bytes as a blob named by their hash (each distinct content once); its name.
std::string SaveBlob(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t hash = 1469598103934665603ull ^ count;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    hash = (hash ^ word) * 1099511628211ull;
    hash ^= hash >> 29;
  }
  for (; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "blob-%016llx", static_cast<unsigned long long>(hash));
  const std::string path = std::string(LogDir()) + "/" + name;
  const int fd = Real<int (*)(const char*, int, ...)>("open")(
      path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    for (std::size_t done = 0; done < count;) {
      const ssize_t n = ::write(fd, bytes + done, count - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  return name;
}

void NoteFile(ino_t inode, const std::uint8_t* bytes, std::size_t count) {
  Append("file\t" + std::to_string(inode) + "\t" + SaveBlob(bytes, count) + "\n");
}

// What a sync of fd made durable: a file's bytes, or a folder's entries.
void NoteSynced(int fd) {
  struct stat info {};
  if (LogDir() == nullptr || ::fstat(fd, &info) != 0) return;
  const std::lock_guard<std::mutex> lock(Lock());
  if (S_ISREG(info.st_mode)) {
    // Read through a descriptor of its own: the one synced may be open for writing only.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int reader =
        Real<int (*)(const char*, int, ...)>("open")(self.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (reader >= 0 && done < bytes.size()) {
      const ssize_t n =
          ::pread(reader, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (reader >= 0) ::close(reader);
    NoteFile(info.st_ino, bytes.data(), done);
  } else if (S_ISDIR(info.st_mode)) {
    const int copy = ::dup(fd);
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (dir == nullptr) return;
    ::rewinddir(dir);
    std::string entries;
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      struct stat child {};
      if (::fstatat(fd, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entries += std::string(S_ISDIR(child.st_mode) ? "d" : "f") + "\t" +
                 std::to_string(child.st_ino) + "\t" + entry->d_name + "\n";
    }
    ::closedir(dir);
    Append("dir\t" + std::to_string(info.st_ino) + "\n" + entries + "end\n");
  }
}

void NoteNew(const struct stat& info) {
  if (LogDir() == nullptr) return;
  const std::lock_guard<std::mutex> lock(Lock());
  Append("new\t" + std::to_string(info.st_ino) + "\n");
}

void NoteNewFd(int fd) {
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) == 0) NoteNew(info);
}

void NoteNewPath(int dirfd, const char* path) {
  struct stat info {};
  if (::fstatat(dirfd, path, &info, AT_SYMLINK_NOFOLLOW) == 0) NoteNew(info);
}

// The mode an open is given only when it may make a file.
mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

// libc's declarations name their parameters with reserved names; these keep plain ones.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

int fsync(int fd) {
  const int result = Real<int (*)(int)>("fsync")(fd);
  if (result == 0) NoteSynced(fd);
  return result;
}

int fdatasync(int fd) {
  const int result = Real<int (*)(int)>("fdatasync")(fd);
  if (result == 0) NoteSynced(fd);
  return result;
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  void* result = Real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap")(
      address, length, protection, flags, fd, offset);
  struct stat info {};
  if (result != MAP_FAILED && fd >= 0 && (flags & MAP_SHARED) && offset == 0 &&
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const std::lock_guard<std::mutex> lock(Lock());
    Mappings().push_back({static_cast<const std::uint8_t*>(result), length, info.st_ino});
  }
  return result;
}

int msync(void* address, size_t length, int flags) {
  const int result = Real<int (*)(void*, size_t, int)>("msync")(address, length, flags);
  if (result != 0 || LogDir() == nullptr || !(flags & MS_SYNC)) return result;
  const std::lock_guard<std::mutex> lock(Lock());
  for (const Mapping& mapping : Mappings()) {
    // The whole mapping synced: the file's bytes as the mapping holds them.
    if (mapping.address == address && mapping.length == length) {
      NoteFile(mapping.inode, mapping.address, mapping.length);
    }
  }
  return result;
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  const int fd = Real<int (*)(int, const char*, int, ...)>("openat")(dirfd, path, flags, mode);
  if (flags & O_CREAT) NoteNewFd(fd);
  return fd;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return openat(AT_FDCWD, path, flags, mode);
}

// The same calls under their large-file names, where a caller uses those.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));
void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));

int mkdir(const char* path, mode_t mode) {
  const int result = Real<int (*)(const char*, mode_t)>("mkdir")(path, mode);
  if (result == 0) NoteNewPath(AT_FDCWD, path);
  return result;
}

char* mkdtemp(char* pattern) {
  char* result = Real<char* (*)(char*)>("mkdtemp")(pattern);
  if (result != nullptr) NoteNewPath(AT_FDCWD, result);
  return result;
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
