// Files opened through the platform: created, shared, written, removed, moved, and hidden across
// runs.
#include "platform/sim/open_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>

#include "platform/host/host_file.h"

namespace fw::sim {
namespace {

constexpr char16_t NAND_STORE_FOLDER[] = u"\\NANDFlash";

// The units a file of size bytes takes.
std::uint64_t Charged(std::uint64_t size) {
  return std::max<std::uint64_t>(
             1, (size + OpenFiles::FILE_UNIT_BYTES - 1) / OpenFiles::FILE_UNIT_BYTES) *
         OpenFiles::FILE_UNIT_BYTES;
}

// What the regular files under folder take, links not followed; skip leaves one folder out.
std::uint64_t ChargedUnder(const std::filesystem::path& folder, const std::filesystem::path& skip) {
  namespace fs = std::filesystem;
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!skip.empty() && it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code sizeError;
    if (it->is_regular_file(sizeError) && !it->is_symlink(sizeError)) {
      const std::uintmax_t size = it->file_size(sizeError);
      if (!sizeError) total += Charged(size);
    }
  }
  return total;
}

}  // namespace

int OpenFiles::StoreOf(std::u16string_view path) {
  return SimFileSystem::IsWithin(path, NAND_STORE_FOLDER) ? 0 : 1;
}

std::uint64_t& OpenFiles::Used(int store) {
  std::optional<std::uint64_t>& used = used_[store];
  if (!used) {
    const auto root = files_.Look(u"\\");
    const auto nand = files_.Look(NAND_STORE_FOLDER);
    const std::filesystem::path nandHost =
        nand && nand->exists ? nand->host : std::filesystem::path();
    if (store == 0) {
      used = nandHost.empty() ? 0 : ChargedUnder(nandHost, {});
    } else {
      used = root && root->exists ? ChargedUnder(root->host, nandHost) : 0;
    }
  }
  return *used;
}

std::uint64_t OpenFiles::SizeOf(std::u16string_view path) const {
  const auto entry = files_.Look(path);
  return entry && entry->exists && !entry->folder ? entry->size : 0;
}

Handle OpenFiles::Open(std::u16string_view name, std::uint32_t access, std::uint32_t share,
                       std::uint32_t creation, std::uint32_t attributes, OpenRefusal* why) {
  OpenRefusal ignored = OpenRefusal::None;
  OpenRefusal& refusal = why != nullptr ? *why : ignored;
  refusal = OpenRefusal::None;
  const auto refuse = [&refusal](OpenRefusal reason) {
    refusal = reason;
    return INVALID_HANDLE;
  };
  if (creation != CREATION_ALWAYS && creation != CREATION_OPEN_EXISTING) {
    return refuse(OpenRefusal::BadCreation);
  }
  const auto names = SimFileSystem::SplitPath(name);
  if (!names) return refuse(OpenRefusal::BadPath);
  const std::u16string path = SimFileSystem::JoinPath(*names);
  if (handles_.Full(ObjectKind::File)) return refuse(OpenRefusal::TooManyOpen);
  if (handles_.SharingRefuses(path, share)) return refuse(OpenRefusal::Sharing);
  const bool create = creation == CREATION_ALWAYS;
  // Creating would replace the module's bytes as surely as writing.
  if ((create || (access & ACCESS_WRITE) != 0) && devices_.ModuleInUse(path)) {
    return refuse(OpenRefusal::Sharing);
  }
  const auto before = files_.Look(path);
  const bool existed = before && before->exists && !before->folder;
  // A new file takes a unit of its store.
  const int store = StoreOf(path);
  const std::uint64_t capacity = Capacity(store);
  if (create && !existed && Used(store) + Charged(0) > capacity) {
    return refuse(OpenRefusal::StoreFull);
  }
  const int fd =
      files_.OpenFile(path, create, (access & ACCESS_READ) != 0, (access & ACCESS_WRITE) != 0);
  if (fd < 0) {
    const bool missing = !create && !(before && before->exists);
    return refuse(missing ? OpenRefusal::NotFound : OpenRefusal::CannotOpen);
  }
  if (create) {
    std::uint64_t& used = Used(store);
    used = used - std::min(used, existed ? Charged(before->size) : 0) + Charged(0);
  }
  // Replacing a file keeps its hidden attribute; creating one hidden records it.
  if (create && (attributes & ATTRIBUTE_HIDDEN) != 0 && !IsHidden(path)) {
    state_.hiddenFiles.push_back(path);
  }
  SimObject object;
  object.kind = ObjectKind::File;
  object.fd = fd;
  object.path = path;
  object.canWrite = (access & ACCESS_WRITE) != 0;
  object.share = share;
  return handles_.Add(std::move(object));
}

bool OpenFiles::Write(Handle file, const void* bytes, std::uint32_t count, std::uint32_t* written) {
  *written = 0;
  const SimObject* object = handles_.Find(file, ObjectKind::File);
  if (object == nullptr || !object->canWrite || (bytes == nullptr && count > 0)) return false;
  if (!files_.Available(object->path)) return false;  // its store is gone
  // What the write adds to the file, against what its store has left.
  struct stat status {};
  const off_t at = ::lseek(object->fd, 0, SEEK_CUR);
  if (::fstat(object->fd, &status) != 0 || at < 0) return false;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  const auto position = static_cast<std::uint64_t>(at);
  const int store = StoreOf(object->path);
  std::uint64_t& used = Used(store);
  const std::uint64_t capacity = Capacity(store);
  const std::uint64_t room = capacity - std::min(capacity, used) + Charged(size);
  // The longest the file may become: the units it has and those the store has left.
  const std::uint64_t longest = room / FILE_UNIT_BYTES * FILE_UNIT_BYTES;
  const std::uint64_t fits =
      position >= longest ? 0 : std::min<std::uint64_t>(count, longest - position);
  std::size_t done = 0;
  const bool ok = WriteAll(object->fd, bytes, static_cast<std::size_t>(fits), &done);
  *written = static_cast<std::uint32_t>(done);
  const std::uint64_t end = std::max(size, position + done);
  used = used - std::min(used, Charged(size)) + Charged(end);
  return ok && fits == count;
}

bool OpenFiles::Flush(Handle file) {
  const SimObject* object = handles_.Find(file, ObjectKind::File);
  return object != nullptr && object->canWrite && files_.Available(object->path);
}

bool OpenFiles::Remove(std::u16string_view path) {
  const auto names = SimFileSystem::SplitPath(path);
  if (!names) return false;
  const std::u16string normal = SimFileSystem::JoinPath(*names);
  // An open file cannot be deleted, nor a module that the loader holds.
  const std::uint64_t size = SizeOf(normal);
  if (handles_.FileOpen(normal) || devices_.ModuleInUse(normal) || !files_.RemoveFile(normal)) {
    return false;
  }
  std::uint64_t& used = Used(StoreOf(normal));
  used -= std::min(used, Charged(size));
  DropHidden(normal, false);
  return true;
}

bool OpenFiles::Rename(std::u16string_view fromPath, std::u16string_view toPath) {
  const auto fromNames = SimFileSystem::SplitPath(fromPath);
  const auto toNames = SimFileSystem::SplitPath(toPath);
  if (!fromNames || !toNames) return false;
  const std::u16string from = SimFileSystem::JoinPath(*fromNames);
  const std::u16string to = SimFileSystem::JoinPath(*toNames);
  const std::uint64_t charged = Charged(SizeOf(from));
  const int fromStore = StoreOf(from);
  const int toStore = StoreOf(to);
  // A move into the other store takes room there.
  if (fromStore != toStore && Used(toStore) + charged > Capacity(toStore)) {
    return false;
  }
  if (handles_.FileOpen(from) || devices_.ModuleInUse(from) || !files_.MoveFile(from, to)) {
    return false;
  }
  if (fromStore != toStore) {
    std::uint64_t& left = Used(fromStore);
    left -= std::min(left, charged);
    Used(toStore) += charged;
  }
  const bool hidden = IsHidden(from);
  DropHidden(from, false);
  DropHidden(to, false);  // left by a file removed behind the device's back
  if (hidden) state_.hiddenFiles.push_back(to);
  return true;
}

bool OpenFiles::IsHidden(std::u16string_view path) const {
  for (const std::u16string& h : state_.hiddenFiles) {
    if (SimFileSystem::SamePath(h, path)) return true;
  }
  return false;
}

void OpenFiles::DropHidden(std::u16string_view path, bool below) {
  std::erase_if(state_.hiddenFiles, [&](const std::u16string& h) {
    return below ? SimFileSystem::IsWithin(h, path) : SimFileSystem::SamePath(h, path);
  });
}

}  // namespace fw::sim
