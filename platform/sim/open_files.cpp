// Files opened through the platform: created, shared, written, removed, moved, and hidden across
// runs.
#include "platform/sim/open_files.h"

#include <cstddef>

#include "platform/host/host_file.h"

namespace fw::sim {

Handle OpenFiles::Open(std::u16string_view name, std::uint32_t access, std::uint32_t share,
                       std::uint32_t creation, std::uint32_t attributes) {
  if (creation != CREATION_ALWAYS && creation != CREATION_OPEN_EXISTING) return INVALID_HANDLE;
  const auto names = SimFileSystem::SplitPath(name);
  if (!names) return INVALID_HANDLE;
  const std::u16string path = SimFileSystem::JoinPath(*names);
  if (handles_.Full(ObjectKind::File) || handles_.SharingRefuses(path, share)) {
    return INVALID_HANDLE;
  }
  const bool create = creation == CREATION_ALWAYS;
  // Creating would replace the module's bytes as surely as writing.
  if ((create || (access & ACCESS_WRITE) != 0) && devices_.ModuleInUse(path)) {
    return INVALID_HANDLE;
  }
  const int fd =
      files_.OpenFile(path, create, (access & ACCESS_READ) != 0, (access & ACCESS_WRITE) != 0);
  if (fd < 0) return INVALID_HANDLE;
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
  std::size_t done = 0;
  const bool ok = WriteAll(object->fd, bytes, count, &done);
  *written = static_cast<std::uint32_t>(done);
  return ok;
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
  if (handles_.FileOpen(normal) || devices_.ModuleInUse(normal) || !files_.RemoveFile(normal)) {
    return false;
  }
  DropHidden(normal, false);
  return true;
}

bool OpenFiles::Rename(std::u16string_view fromPath, std::u16string_view toPath) {
  const auto fromNames = SimFileSystem::SplitPath(fromPath);
  const auto toNames = SimFileSystem::SplitPath(toPath);
  if (!fromNames || !toNames) return false;
  const std::u16string from = SimFileSystem::JoinPath(*fromNames);
  const std::u16string to = SimFileSystem::JoinPath(*toNames);
  if (handles_.FileOpen(from) || devices_.ModuleInUse(from) || !files_.MoveFile(from, to)) {
    return false;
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
