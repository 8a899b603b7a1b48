// The simulated device's dispatcher for devices, stores, files and flash requests.
#include <cstring>

#include "platform/host/text.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_platform_impl.h"

namespace fw::sim {
namespace {

constexpr char16_t NAND_STORE[] = u"NANDFS";

}  // namespace

// A move or a removal is a write to the folder that holds the file, so each counts as a file
// change: a cut between any two of them leaves a state of its own (an old file gone, its
// replacement not yet in place). A create does not count: what it leaves, an empty file, is what
// a cut at the write after it leaves.
bool SimPlatform::Impl::PowerHoldsForFileChange(bool* faulted) {
  if (const auto limit = board->faults().PowerAfterFileChanges()) {
    if (fileChanges >= *limit) {
      board->CutPower(FaultKind::PowerFile);
      poweredOff = true;
      *faulted = true;
      return false;
    }
  }
  ++fileChanges;
  return true;
}

// --- Device manager ---

Handle SimPlatform::BeginDeviceSearch(std::uint32_t kind, TextView pattern,
                                      DeviceInfoRecord* record) {
  Impl& s = *impl_;
  const bool off = s.Off();
  bool searchOpen = s.handles.Any(ObjectKind::Search);
  const Handle search = off ? 0 : s.devices.BeginSearch(kind, pattern, record, &searchOpen);
  if (s.Recording()) {
    SimCall call = Impl::Call(SimOp::BeginDeviceSearch, off);
    call.code = kind;
    call.path = pattern;
    call.out = Arg(record, record != nullptr ? record->size : 0);
    call.result = search;
    if (search != 0) call.nameOut = TerminatedText(record->legacyName, 6);
    call.searchStillOpen = searchOpen;
    s.Note(std::move(call));
  }
  return search;
}

std::int32_t SimPlatform::NextDeviceInSearch(Handle search, DeviceInfoRecord* record) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const std::int32_t result = !off && s.devices.NextInSearch(search, record) ? 1 : 0;
  if (s.Recording()) {
    SimCall call = Impl::Call(SimOp::NextDeviceInSearch, off);
    call.object = search;
    call.out = Arg(record, record != nullptr ? record->size : 0);
    call.result = result;
    if (result != 0) call.nameOut = TerminatedText(record->legacyName, 6);
    s.Note(std::move(call));
  }
  return result;
}

std::int32_t SimPlatform::EndDeviceSearch(Handle search) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const std::int32_t result = !off && s.devices.EndSearch(search) ? 1 : 0;
  s.Note(SimOp::EndDeviceSearch, off, search, {}, result);
  return result;
}

std::int32_t SimPlatform::UnloadDeviceDriver(std::uint32_t device) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const LoadedDevice* loaded = off ? nullptr : s.devices.ByHandle(device);
  const std::u16string name = loaded != nullptr ? loaded->legacyName : std::u16string();
  const std::int32_t result = !off && s.devices.Unload(device) ? 1 : 0;
  if (result != 0 && s.flusher && !s.devices.FlashDriverLoaded()) {
    // Nothing can change the chips now until a flash driver loads again: the rest of their way
    // to the disk is made while the run carries on.
    s.flusher->SyncChips();
  }
  s.Note(SimOp::UnloadDeviceDriver, off, device, name, result);
  return result;
}

std::uint32_t SimPlatform::LoadDeviceDriver(TextView keyPath, std::uint32_t parameter) {
  Impl& s = *impl_;
  const bool off = s.Off();
  std::u16string legacyName;
  const std::uint32_t handle = off ? 0 : s.devices.Load(keyPath, &legacyName);
  if (s.Recording()) {
    SimCall call = Impl::Call(SimOp::LoadDeviceDriver, off);
    call.path = keyPath;
    call.code = parameter;
    call.result = handle;
    if (handle != 0) call.nameOut = legacyName;
    s.Note(std::move(call));
  }
  return handle;
}

// --- Storage manager ---

Handle SimPlatform::OpenStorageStore(TextView name) {
  Impl& s = *impl_;
  const bool off = s.Off();
  Handle handle = INVALID_HANDLE;
  for (const std::u16string& store : s.parts.state.stores) {
    if (off || !EqualsIgnoreCase(store, name) || s.handles.Full(ObjectKind::Store)) continue;
    SimObject object;
    object.kind = ObjectKind::Store;
    object.store = store;
    handle = s.handles.Add(std::move(object));
    break;
  }
  s.Note(SimOp::OpenStorageStore, off, 0, name, handle);
  return handle;
}

std::int32_t SimPlatform::DismountStorageStore(Handle store) {
  Impl& s = *impl_;
  const bool off = s.Off();
  std::int32_t result = 0;
  const SimObject* object = off ? nullptr : s.handles.Find(store, ObjectKind::Store);
  if (object != nullptr && !s.StoreDismounted(object->store)) {
    s.dismounted.push_back(object->store);
    if (EqualsIgnoreCase(object->store, NAND_STORE)) s.files.SetAvailable(NAND_FOLDER, false);
    result = 1;
  }
  s.Note(SimOp::DismountStorageStore, off, store, {}, result);
  return result;
}

// --- Files and stream devices ---

Handle SimPlatform::OpenFileOrDevice(TextView name, std::uint32_t access, std::uint32_t share,
                                     std::uint32_t creation, std::uint32_t attributes) {
  Impl& s = *impl_;
  const bool off = s.Off();
  Handle handle = INVALID_HANDLE;
  s.lastOpenRefusal = OpenRefusal::None;
  if (!off) {
    handle = DeviceManager::IsDeviceName(name)
                 ? s.devices.Open(name, creation)
                 : s.openFiles.Open(name, access, share, creation, attributes, &s.lastOpenRefusal);
  }
  if (s.RecordingFileCalls()) {
    SimCall call = Impl::Call(SimOp::OpenFileOrDevice, off);
    call.path = name;
    call.code = access;
    call.share = share;
    call.creation = creation;
    call.attributes = attributes;
    call.result = handle;
    s.Note(std::move(call));
  }
  return handle;
}

std::int32_t SimPlatform::WriteToFile(Handle file, const void* bytes, std::uint32_t count,
                                      std::uint32_t* written) {
  Impl& s = *impl_;
  const bool off = s.Off();
  std::uint32_t done = 0;
  bool faulted = false;
  // A write the power fails during: none of it reaches the file.
  const std::int32_t result =
      !off && s.PowerHoldsForFileChange(&faulted) && s.openFiles.Write(file, bytes, count, &done)
          ? 1
          : 0;
  if (written != nullptr) *written = done;
  if (s.RecordingFileCalls()) {
    SimCall call = Impl::Call(SimOp::WriteToFile, off);
    call.object = file;
    call.in = Arg(bytes, count);
    call.result = result;
    call.sizeOut = done;
    call.faulted = faulted;
    s.Note(std::move(call));
  }
  return result;
}

// Not a file change: the bytes were in the file from their write on, so a cut at the flush
// leaves what a cut at the next change leaves.
std::int32_t SimPlatform::FlushFile(Handle file) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const std::int32_t result = !off && s.openFiles.Flush(file) ? 1 : 0;
  s.Note(SimOp::FlushFile, off, file, {}, result);
  return result;
}

std::int32_t SimPlatform::RemoveFile(TextView path) {
  return impl_->PathChange(SimOp::RemoveFile, path, {},
                           [&](OpenFiles& files) { return files.Remove(path); });
}

std::int32_t SimPlatform::RenameFile(TextView existingPath, TextView newPath) {
  return impl_->PathChange(SimOp::RenameFile, existingPath, newPath,
                           [&](OpenFiles& files) { return files.Rename(existingPath, newPath); });
}

std::int32_t SimPlatform::CloseObject(Handle object) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const SimObject* found = off ? nullptr : s.handles.Find(object);
  // A search is ended with EndDeviceSearch, as on the device.
  const std::int32_t result =
      found != nullptr && found->kind != ObjectKind::Search && s.handles.Release(object) ? 1 : 0;
  s.Note(SimOp::CloseObject, off, object, {}, result);
  return result;
}

RequestBytes SimPlatform::ControlBytes(Handle device, std::uint32_t code, std::uint32_t inSize,
                                       std::uint32_t outSize) {
  const SimObject* object = impl_->handles.Find(device, ObjectKind::Device);
  if (object == nullptr || object->chip == 0) return {};
  return BytesTouched(FindNorRequest(code), inSize, outSize,
                      impl_->parts.state.geometry.sectorSize);
}

std::int32_t SimPlatform::ControlDevice(Handle device, std::uint32_t code, const void* in,
                                        std::uint32_t inSize, void* out, std::uint32_t outSize,
                                        std::uint32_t* returned) {
  // The updater's buffers hold what each request's rule asks.
  const RequestBuffers buffers = BuffersOf(
      BytesTouched(FindNorRequest(code), inSize, outSize, impl_->parts.state.geometry.sectorSize),
      in, out);
  return ControlDevice(device, code, buffers.in, inSize, buffers.out, outSize, returned);
}

std::int32_t SimPlatform::ControlDevice(Handle device, std::uint32_t code,
                                        std::span<const std::uint8_t> in, std::uint32_t inSize,
                                        std::span<std::uint8_t> out, std::uint32_t outSize,
                                        std::uint32_t* returned) {
  using namespace nor_request;
  Impl& s = *impl_;
  const bool off = s.Off();
  const std::uint64_t strikesBefore = s.board->faults().strikes();
  std::uint32_t bytesReturned = 0;
  const auto control = [&]() -> std::int32_t {
    if (off) return 0;
    const SimObject* object = s.handles.Find(device, ObjectKind::Device);
    // A plain stream driver serves no control request, and an unloaded one none at all.
    if (object == nullptr || object->chip == 0 || s.devices.ByHandle(object->device) == nullptr) {
      return 0;
    }
    const std::int32_t result = s.board->Control(object->chip, code, in, inSize, out, outSize);
    // What the request's rule hands back: a number, a sector, or nothing.
    if (result != 0) {
      bytesReturned =
          BytesTouched(FindNorRequest(code), inSize, outSize, s.parts.state.geometry.sectorSize)
              .out;
    }
    return result;
  };
  const std::int32_t result = control();
  if (returned != nullptr) *returned = bytesReturned;
  if (s.Recording()) {
    SimCall call = Impl::Call(SimOp::ControlDevice, off);
    call.object = device;
    call.code = code;
    call.in = Arg(in.data(), inSize);
    call.out = Arg(out.data(), outSize);
    if ((code == ERASE_BLOCK || code == ERASE_NAND_BLOCK) && in.size() >= 4 && inSize >= 4) {
      std::uint32_t number = 0;
      std::memcpy(&number, in.data(), sizeof number);
      call.inNumber = number;
    }
    call.result = result;
    call.faulted = s.board->faults().strikes() != strikesBefore ||
                   (!off && (s.PowerGone() || s.Stopped() == ProcessStop::EndFault));
    s.Note(std::move(call));
  }
  return result;
}

}  // namespace fw::sim
