// The bounded reader and the safe writer of host files.
#include "platform/host/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <streambuf>

namespace fw {
namespace fs = std::filesystem;

namespace {

std::string Errno(int error) { return std::strerror(error); }

int OpenRetrying(int dir, const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir, path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Where the bytes read go: Reserve(size) once the file's size is known, then Append(bytes, n)
// for each piece in order; Count() is how many it took.
template <class Sink>
Expected<void> ReadBounded(const fs::path& file, const HostRead& how, Sink& sink) {
  const std::string name = how.name.empty() ? file.string() : how.name;
  // Not blocking: a FIFO at the path must not hold the open until a writer comes.
  const int fd =
      OpenRetrying(AT_FDCWD, file.c_str(),
                   O_RDONLY | O_CLOEXEC | O_NONBLOCK | (how.followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int error = errno;
    struct stat link {};
    if (!how.followLinks && error == ELOOP && ::lstat(file.c_str(), &link) == 0 &&
        S_ISLNK(link.st_mode)) {
      return Unexpected(name + ": a symbolic link, which is not followed here");
    }
    return Unexpected(name + ": cannot be read: " + Errno(error));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Unexpected(name + ": cannot be read: " + Errno(errno));
  if (!S_ISREG(info.st_mode)) {
    return Unexpected(name + ": " + HostFileKind(info.st_mode) + ", not a regular file");
  }
  const std::string limit = how.limit.empty() ? std::to_string(how.maxBytes) + " bytes" : how.limit;
  const auto tooLarge = [&](std::uint64_t size, bool atLeast) {
    return Unexpected(name + ": " + (atLeast ? "at least " : "") + std::to_string(size) +
                      " bytes, more than " + limit);
  };
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > how.maxBytes) return tooLarge(size, false);
  sink.Reserve(size);
  char buffer[65536];
  for (;;) {
    // One byte past the bound at most: enough to tell a file that grew while it was read.
    const std::uint64_t room = how.maxBytes + 1 - sink.Count();
    const ssize_t n =
        ::read(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(room, sizeof buffer)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unexpected(name + ": cannot be read: " + Errno(errno));
    if (n == 0) break;
    sink.Append(buffer, static_cast<std::size_t>(n));
    if (sink.Count() > how.maxBytes) return tooLarge(sink.Count(), true);
  }
  return {};
}

// The whole file collected in memory.
template <class Bytes>
Expected<Bytes> ReadBounded(const fs::path& file, const HostRead& how) {
  struct Collect {
    Bytes bytes;
    void Reserve(std::uint64_t size) { bytes.reserve(static_cast<std::size_t>(size)); }
    void Append(const char* piece, std::size_t n) { bytes.insert(bytes.end(), piece, piece + n); }
    std::uint64_t Count() const { return bytes.size(); }
  } sink;
  if (Expected<void> read = ReadBounded(file, how, sink); !read) return Unexpected(read.error());
  return std::move(sink.bytes);
}

// The new file's bytes collect here and go out in large writes; a failure is kept for Commit.
class FileBuffer : public std::streambuf {
 public:
  explicit FileBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  bool Flush() {
    if (fd_ < 0 && failed_ == 0) failed_ = EBADF;  // closed: what comes now goes nowhere
    if (failed_ == 0 && pptr() != pbase()) {
      if (!WriteAll(fd_, pbase(), static_cast<std::size_t>(pptr() - pbase()))) failed_ = errno;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return failed_ == 0;
  }
  int failed() const { return failed_; }
  // The file is closed: a stream still pointing here may write, and loses it.
  void Close() { fd_ = -1; }

 protected:
  int_type overflow(int_type c) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  int fd_;
  int failed_ = 0;
  char buffer_[65536];
};

}  // namespace

bool WriteAll(int fd, const void* bytes, std::size_t count, std::size_t* done) {
  const auto* data = static_cast<const std::uint8_t*>(bytes);
  std::size_t written = 0;
  bool ok = true;
  while (written < count) {
    const ssize_t n = ::write(fd, data + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (done != nullptr) *done = written;
  return ok;
}

std::string HostFileKind(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return "a regular file";
    case S_IFDIR:
      return "a folder";
    case S_IFIFO:
      return "a FIFO";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
    case S_IFLNK:
      return "a symbolic link";
    default:
      return "an unknown kind of file";
  }
}

Expected<std::string> ReadHostFile(const fs::path& file, const HostRead& how) {
  return ReadBounded<std::string>(file, how);
}

Expected<std::string> ReadHostFile(const fs::path& file, std::uint64_t maxBytes) {
  HostRead how;
  how.maxBytes = maxBytes;
  how.followLinks = true;
  return ReadBounded<std::string>(file, how);
}

Expected<std::vector<std::uint8_t>> ReadHostBytes(const fs::path& file, const HostRead& how) {
  return ReadBounded<std::vector<std::uint8_t>>(file, how);
}

Expected<std::uint64_t> ReadHostPieces(
    const fs::path& file, const HostRead& how,
    const std::function<void(std::span<const std::uint8_t>)>& piece) {
  struct Forward {
    const std::function<void(std::span<const std::uint8_t>)>& piece;
    std::uint64_t count = 0;
    void Reserve(std::uint64_t /*size*/) {}
    void Append(const char* bytes, std::size_t n) {
      piece({reinterpret_cast<const std::uint8_t*>(bytes), n});
      count += n;
    }
    std::uint64_t Count() const { return count; }
  } sink{piece};
  if (Expected<void> read = ReadBounded(file, how, sink); !read) return Unexpected(read.error());
  return sink.count;
}

struct HostFileWriter::State {
  fs::path target;
  std::string name;  // the target's name in its folder
  std::string temp;  // the new file's name in that folder
  int folder = -1;
  int fd = -1;
  bool committed = false;
  std::unique_ptr<FileBuffer> buffer;
  std::ostream out{nullptr};

  ~State() {
    if (fd >= 0) ::close(fd);
    if (!committed && !temp.empty()) ::unlinkat(folder, temp.c_str(), 0);
    if (folder >= 0) ::close(folder);
  }
};

HostFileWriter::HostFileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
HostFileWriter::HostFileWriter(HostFileWriter&&) noexcept = default;
HostFileWriter& HostFileWriter::operator=(HostFileWriter&&) noexcept = default;
HostFileWriter::~HostFileWriter() = default;

Expected<HostFileWriter> HostFileWriter::Begin(const fs::path& target) {
  auto state = std::make_unique<State>();
  state->target = target;
  state->name = target.filename().string();
  if (state->name.empty() || state->name == "." || state->name == "..") {
    return Unexpected(Errno(EISDIR));
  }
  // The folder is the one the user named, links and all; only the file's own name is ours.
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  state->folder = OpenRetrying(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (state->folder < 0) return Unexpected(Errno(errno));
  struct stat info {};
  bool keepMode = false;  // a replaced file's permissions are its own, not the umask's
  if (::fstatat(state->folder, state->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    keepMode = S_ISREG(info.st_mode);
    struct stat led {};
    if (S_ISDIR(info.st_mode)) return Unexpected(Errno(EISDIR));
    if (S_ISLNK(info.st_mode) && ::fstatat(state->folder, state->name.c_str(), &led, 0) == 0 &&
        !S_ISREG(led.st_mode)) {
      // A link to a regular file is replaced; one to a FIFO or a terminal was meant to be
      // written through, which a file moved over it would not do.
      return Unexpected("a symbolic link to " + HostFileKind(led.st_mode) + ", not a regular file");
    }
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
      return Unexpected(HostFileKind(info.st_mode) + ", not a regular file");
    }
  }
  std::random_device entropy;
  for (int attempt = 0; attempt < 100 && state->fd < 0; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, ".%08x.new", static_cast<unsigned>(entropy()));
    state->temp = state->name + tag;
    state->fd = OpenRetrying(state->folder, state->temp.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (state->fd < 0 && errno != EEXIST) break;
  }
  if (state->fd < 0) {
    const int error = errno;
    state->temp.clear();  // none of ours to remove
    return Unexpected("cannot create a new file beside it: " + Errno(error));
  }
  if (keepMode && ::fchmod(state->fd, info.st_mode & 07777) != 0) {
    return Unexpected("cannot give the new file the mode of the old: " + Errno(errno));
  }
  state->buffer = std::make_unique<FileBuffer>(state->fd);
  state->out.rdbuf(state->buffer.get());
  return HostFileWriter(std::move(state));
}

void HostFileWriter::Write(std::span<const std::uint8_t> bytes) {
  state_->out.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
}

void HostFileWriter::Write(std::string_view text) {
  state_->out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::ostream& HostFileWriter::stream() { return state_->out; }

const fs::path& HostFileWriter::target() const { return state_->target; }

Expected<void> HostFileWriter::Commit() {
  State& s = *state_;
  if (s.committed) return {};
  if (!s.buffer->Flush()) return Unexpected(Errno(s.buffer->failed()));
  // On the disk before the move, so that a host crash too leaves one whole file.
  if (::fsync(s.fd) != 0) return Unexpected(Errno(errno));
  const int fd = s.fd;
  s.fd = -1;
  s.buffer->Close();
  // Linux closes the descriptor whatever close answers; EINTR says only that it was interrupted.
  if (::close(fd) != 0 && errno != EINTR) return Unexpected(Errno(errno));
  if (::renameat(s.folder, s.temp.c_str(), s.folder, s.name.c_str()) != 0) {
    return Unexpected(Errno(errno));
  }
  s.committed = true;
  // The move itself on the disk; a file system that cannot sync a folder (EINVAL) is no failure.
  if (::fsync(s.folder) != 0 && errno != EINVAL) {
    return Unexpected("moved into place, but its folder could not be synced: " + Errno(errno));
  }
  return {};
}

Expected<void> ReplaceHostFile(const fs::path& file, std::string_view bytes) {
  Expected<HostFileWriter> writer = HostFileWriter::Begin(file);
  Expected<void> done = writer ? Expected<void>() : Unexpected(writer.error());
  if (done) {
    writer->Write(bytes);
    done = writer->Commit();
  }
  if (!done) return Unexpected("cannot write " + file.string() + ": " + done.error());
  return {};
}

}  // namespace fw
