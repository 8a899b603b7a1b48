// The simulated device's file system over a host folder: confinement, case and availability.
#include "platform/sim/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/host_file.h"
#include "platform/host/text.h"

namespace fw::sim {
namespace fs = std::filesystem;

namespace {

// The device's longest path, terminator included.
constexpr std::size_t MAX_PATH_CHARS = 260;

bool ValidNameChar(char16_t c) {
  if (c < 0x20) return false;  // NUL and the control characters
  switch (c) {
    case u':':
    case u'/':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
      return false;
    default:
      return true;
  }
}

bool ValidName(std::u16string_view name) {
  using namespace std::literals;
  if (name == u"."sv || name == u".."sv || HasLoneSurrogate(name)) return false;
  return std::all_of(name.begin(), name.end(), ValidNameChar);
}

bool StartsWith(const std::vector<std::u16string>& names,
                const std::vector<std::u16string>& prefix) {
  if (prefix.size() > names.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!EqualsIgnoreCase(names[i], prefix[i])) return false;
  }
  return true;
}

}  // namespace

SimFileSystem::SimFileSystem(const fs::path& root) {
  std::error_code ec;
  root_ = fs::canonical(root, ec);
  if (ec) root_ = fs::absolute(root, ec).lexically_normal();
}

std::optional<std::vector<std::u16string>> SimFileSystem::SplitPath(
    std::u16string_view devicePath) {
  if (devicePath.size() >= MAX_PATH_CHARS) return std::nullopt;
  std::vector<std::u16string> names;
  while (!devicePath.empty()) {
    const std::size_t slash = devicePath.find(u'\\');
    const std::u16string_view name = devicePath.substr(0, slash);
    devicePath =
        slash == std::u16string_view::npos ? std::u16string_view() : devicePath.substr(slash + 1);
    if (name.empty()) continue;
    if (!ValidName(name)) return std::nullopt;
    names.emplace_back(name);
  }
  return names;
}

std::u16string SimFileSystem::JoinPath(const std::vector<std::u16string>& names) {
  std::u16string path;
  for (const std::u16string& name : names) path.append(u"\\").append(name);
  return path.empty() ? std::u16string(u"\\") : path;
}

bool SimFileSystem::Contains(const fs::path& canonical) const {
  const std::string& root = root_.native();
  const std::string& path = canonical.native();
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::optional<SimFileSystem::Entry> SimFileSystem::Look(std::u16string_view devicePath) const {
  const auto names = SplitPath(devicePath);
  if (!names) return std::nullopt;
  for (const auto& folder : unavailable_) {
    if (StartsWith(*names, folder)) return std::nullopt;
  }
  return LookNames(*names);
}

std::optional<SimFileSystem::Entry> SimFileSystem::LookNames(
    const std::vector<std::u16string>& names) const {
  Entry entry;
  entry.host = root_;
  std::error_code ec;
  bool present = fs::is_directory(root_, ec);  // the prefix so far exists (as a folder)
  entry.exists = present;
  entry.folder = present;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const std::string spelled = Utf16ToUtf8(names[i]);
    if (!present) {
      entry.host /= spelled;
      continue;
    }
    // The exact spelling first, then the first (in byte order) that matches without case.
    std::optional<std::string> match;
    if (fs::symlink_status(entry.host / spelled, ec).type() != fs::file_type::not_found && !ec) {
      match = spelled;
    } else {
      for (fs::directory_iterator it(entry.host, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        if (EqualsIgnoreCase(Utf8ToUtf16(candidate), names[i]) && (!match || candidate < *match)) {
          match = candidate;
        }
      }
      if (ec) return std::nullopt;
    }
    if (!match) {
      present = false;
      entry.host /= spelled;
      entry.exists = false;
      entry.folder = false;
      entry.parentFolder = last;
      continue;
    }
    fs::path next = entry.host / *match;
    fs::file_status status = fs::symlink_status(next, ec);
    if (ec) return std::nullopt;
    if (fs::is_symlink(status)) {
      // A link may point anywhere inside the root, and nowhere else.
      next = fs::canonical(next, ec);
      if (ec || !Contains(next)) return std::nullopt;
      status = fs::status(next, ec);
      if (ec) return std::nullopt;
      entry.throughLink = true;
    }
    entry.host = next;
    if (fs::is_directory(status)) {
      entry.exists = entry.folder = true;
      entry.parentFolder = true;
      continue;
    }
    if (!fs::is_regular_file(status)) return std::nullopt;  // no devices, pipes or sockets
    if (!last) {
      // A file where a folder is named: nothing below it exists or can be made.
      present = false;
      entry.exists = entry.folder = false;
      entry.parentFolder = false;
      continue;
    }
    entry.exists = true;
    entry.folder = false;
    entry.parentFolder = true;
    entry.size = fs::file_size(next, ec);
    if (ec) return std::nullopt;
    entry.readOnly = (status.permissions() & fs::perms::owner_write) == fs::perms::none;
  }
  if (names.empty()) entry.parentFolder = false;  // the root has no parent
  return entry;
}

int SimFileSystem::OpenFile(std::u16string_view devicePath, bool create, bool read,
                            bool write) const {
  const auto entry = Look(devicePath);
  if (!entry || entry->folder) return -1;
  if (!entry->exists && !(create && entry->parentFolder)) return -1;
  if (entry->readOnly && (create || write)) return -1;
  int flags = O_CLOEXEC | O_NOFOLLOW;
  if (create) {
    // Made afresh, not truncated: a hard link planted at the name keeps its old bytes, and the
    // device's new ones never reach whatever else that file is.
    if (entry->exists && ::unlink(entry->host.c_str()) != 0) return -1;
    flags |= O_CREAT | O_EXCL | (read ? O_RDWR : O_WRONLY);
  } else {
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  }
  int fd;
  do {
    fd = ::open(entry->host.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && (create || write)) NoteChange(entry->host, true);
  if (create) NoteChange(entry->host.parent_path(), false);
  return fd;
}

bool SimFileSystem::RemoveFile(std::u16string_view devicePath) const {
  const auto entry = Look(devicePath);
  if (!entry || !entry->exists || entry->folder || entry->readOnly) return false;
  NoteChange(entry->host.parent_path(), false);
  return ::unlink(entry->host.c_str()) == 0;
}

bool SimFileSystem::MoveFile(std::u16string_view fromPath, std::u16string_view toPath) const {
  const auto from = Look(fromPath);
  const auto to = Look(toPath);
  if (!from || !from->exists || from->folder) return false;
  // Nothing may be where the file goes, under any spelling of its name.
  if (!to || to->exists || !to->parentFolder) return false;
  NoteChange(from->host.parent_path(), false);
  NoteChange(to->host.parent_path(), false);
  NoteChange(to->host, true);  // its bytes may not be on the disk yet either
  return ::rename(from->host.c_str(), to->host.c_str()) == 0;
}

std::optional<std::vector<std::uint8_t>> SimFileSystem::ReadFile(
    std::u16string_view devicePath) const {
  const int fd = OpenFile(devicePath, false, true, false);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

bool SimFileSystem::WriteFile(std::u16string_view devicePath,
                              const std::vector<std::uint8_t>& bytes) const {
  const int fd = OpenFile(devicePath, true, false, true);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes.data(), bytes.size());
  return ::close(fd) == 0 && ok;
}

bool SimFileSystem::MakeFolder(std::u16string_view devicePath) const {
  const auto entry = Look(devicePath);
  if (!entry) return false;
  if (entry->exists) return entry->folder;
  NoteChange(entry->host.parent_path(), false);
  NoteChange(entry->host, false);
  return entry->parentFolder && ::mkdir(entry->host.c_str(), 0755) == 0;
}

bool SimFileSystem::EmptyFolder(std::u16string_view devicePath) const {
  const auto names = SplitPath(devicePath);
  if (!names) return false;
  const auto entry = LookNames(*names);
  if (!entry) return false;
  if (!entry->exists) {
    NoteChange(entry->host.parent_path(), false);
    return entry->parentFolder && ::mkdir(entry->host.c_str(), 0755) == 0;
  }
  if (!entry->folder || entry->throughLink) return false;
  NoteChange(entry->host, false);
  std::error_code ec;
  std::vector<fs::path> children;
  for (fs::directory_iterator it(entry->host, ec), end; !ec && it != end; it.increment(ec)) {
    children.push_back(it->path());
  }
  if (ec) return false;
  bool ok = true;
  for (const fs::path& child : children) {
    fs::remove_all(child, ec);  // a link goes, not what it points to
    ok = ok && !ec;
  }
  return ok;
}

void SimFileSystem::NoteChange(const fs::path& host, bool file) const {
  (file ? changedFiles_ : changedFolders_).insert(host);
}

Expected<void> SimFileSystem::SyncChanges() const {
  const auto sync = [this](const fs::path& host, bool folder) -> Expected<void> {
    int fd;
    do {
      fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
    } while (fd < 0 && errno == EINTR);
    // Gone since (removed, moved on, or its folder emptied): nothing of it left to keep.
    if (fd < 0 && errno == ENOENT) return {};
    const int error = fd < 0 ? errno : ::fsync(fd) == 0 ? 0 : errno;
    if (fd >= 0) ::close(fd);
    if (error == 0 || (folder && error == EINVAL)) return {};
    std::u16string devicePath = u"\\";
    const fs::path inside = host.lexically_relative(root_);
    if (inside != ".") devicePath += Widen(inside.string());
    std::ranges::replace(devicePath, u'/', u'\\');
    return Unexpected(std::string(folder ? "cannot write the folder " : "cannot write the file ") +
                      Utf16ToUtf8(devicePath) + ": " + std::strerror(error));
  };
  // Every file's bytes on their way to the disk first, so that the journal commit of the first
  // sync covers the blocks of them all and the later syncs find little left to commit.
  for (const fs::path& file : changedFiles_) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;  // the sync below tells why
    (void)::sync_file_range(fd, 0, 0,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                SYNC_FILE_RANGE_WAIT_AFTER);  // only a head start
    ::close(fd);
  }
  // The bytes before the names that lead to them: a name on the disk for bytes that are not
  // would be an empty file after a crash.
  for (const fs::path& file : changedFiles_) {
    if (auto synced = sync(file, false); !synced) return synced;
  }
  for (const fs::path& folder : changedFolders_) {
    if (auto synced = sync(folder, true); !synced) return synced;
  }
  changedFiles_.clear();
  changedFolders_.clear();
  return {};
}

void SimFileSystem::SetAvailable(std::u16string_view folder, bool available) {
  const auto names = SplitPath(folder);
  if (!names) return;
  std::erase_if(unavailable_, [&](const std::vector<std::u16string>& f) {
    return f.size() == names->size() && StartsWith(f, *names);
  });
  if (!available) unavailable_.push_back(*names);
}

bool SimFileSystem::Available(std::u16string_view devicePath) const {
  const auto names = SplitPath(devicePath);
  if (!names) return false;
  for (const auto& folder : unavailable_) {
    if (StartsWith(*names, folder)) return false;
  }
  return true;
}

bool SimFileSystem::SamePath(std::u16string_view a, std::u16string_view b) {
  const auto x = SplitPath(a);
  const auto y = SplitPath(b);
  return x && y && x->size() == y->size() && StartsWith(*x, *y);
}

bool SimFileSystem::IsWithin(std::u16string_view path, std::u16string_view folder) {
  const auto x = SplitPath(path);
  const auto y = SplitPath(folder);
  return x && y && StartsWith(*x, *y);
}

}  // namespace fw::sim
