// The simulated device's open handles: files, devices, stores, processes and device searches.
#include "platform/sim/handle_table.h"

#include <unistd.h>

#include <algorithm>

#include "platform/sim/file_system.h"

namespace fw::sim {

HandleTable::~HandleTable() {
  for (auto& [handle, object] : objects_) {
    if (object.kind == ObjectKind::File && object.fd >= 0) ::close(object.fd);
  }
}

bool HandleTable::Full(ObjectKind kind) const {
  return objects_.size() >= MAX_HANDLES || (kind == ObjectKind::File && files_ >= MAX_OPEN_FILES);
}

Handle HandleTable::Add(SimObject object) {
  const Handle handle = next_++;
  if (object.kind == ObjectKind::File) ++files_;
  objects_.emplace(handle, std::move(object));
  return handle;
}

SimObject* HandleTable::Find(Handle handle, ObjectKind kind) {
  SimObject* object = Find(handle);
  return object == nullptr || object->kind != kind ? nullptr : object;
}

SimObject* HandleTable::Find(Handle handle) {
  const auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : &it->second;
}

bool HandleTable::Release(Handle handle) {
  const auto it = objects_.find(handle);
  if (it == objects_.end()) return false;
  if (it->second.kind == ObjectKind::File) {
    if (it->second.fd >= 0) ::close(it->second.fd);
    --files_;
  }
  objects_.erase(it);
  return true;
}

bool HandleTable::Any(ObjectKind kind) const {
  return std::any_of(objects_.begin(), objects_.end(),
                     [kind](const auto& entry) { return entry.second.kind == kind; });
}

bool HandleTable::FileOpen(std::u16string_view path) const {
  return std::any_of(objects_.begin(), objects_.end(), [path](const auto& entry) {
    return entry.second.kind == ObjectKind::File &&
           SimFileSystem::SamePath(entry.second.path, path);
  });
}

bool HandleTable::SharingRefuses(std::u16string_view path, std::uint32_t share) const {
  // No sharing: a file open without sharing cannot be opened again until it is closed.
  return std::any_of(objects_.begin(), objects_.end(), [&](const auto& entry) {
    const SimObject& other = entry.second;
    return other.kind == ObjectKind::File && SimFileSystem::SamePath(other.path, path) &&
           (share == SHARE_NONE || other.share == SHARE_NONE);
  });
}

}  // namespace fw::sim
