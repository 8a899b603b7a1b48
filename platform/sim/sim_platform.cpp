// The simulated device's dispatcher: opening, saving, and the registry operations.
#include "platform/sim/sim_platform.h"

#include <chrono>
#include <thread>

#include "platform/host/text.h"
#include "platform/sim/sim_platform_impl.h"

namespace fw::sim {
namespace fs = std::filesystem;

namespace {

// What a registry operation answers once the power is gone.
constexpr RegStatus POWERED_OFF_STATUS = REG_ERROR_ACCESS_DENIED;
// How often a waiting claim looks at the state file again (in polls of about 1 ms).
constexpr std::uint32_t CLAIM_REREAD_POLLS = 100;

}  // namespace

bool SimPlatform::Impl::ClaimWait() {
  const std::string stateFile = (dir / "state").string();
  if (Off()) return false;  // the power failed, or the process ended, while the claim waited
  if (options.waitNotices == nullptr) return false;
  if (!options.realPauses) {
    // Nothing would clear the marker before a restart: the device waits here for ever, and the
    // run stops in the wait (the runner says so).
    stop = ProcessStop::WaitsForever;
    return false;
  }
  if (!claimNoticeGiven) {
    *options.waitNotices << "the flash claim marker in " << stateFile
                         << " is set (left by an earlier run); waiting for it to clear: a"
                         << " restart of the device clears it (or set claim_marker=0 there)\n";
    options.waitNotices->flush();
    claimNoticeGiven = true;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (++claimPolls % CLAIM_REREAD_POLLS == 0 && ClaimMarkerOnDisk(dir) == 0u) {
    parts.state.claimMarker = 0;
  }
  return true;
}

Expected<std::unique_ptr<SimPlatform>> SimPlatform::Open(const fs::path& dir, SimOptions options) {
  if (options.console == nullptr) return Unexpected("no console for the simulated device");
  auto parts =
      ReadDeviceFolder(dir, options.readOnly ? FolderAccess::ReadOnly : FolderAccess::ReadWrite);
  if (!parts) return Unexpected(parts.error());
  auto impl = std::make_unique<Impl>(dir, std::move(options), std::move(*parts));
  Impl* self = impl.get();
  impl->board =
      std::make_unique<FlashBoard>(impl->parts.state, impl->parts.chips[0]->bytes(),
                                   impl->parts.chips[1]->bytes(), FaultSet(impl->options.faults));
  impl->board->claimWait = [self] { return self->ClaimWait(); };
  impl->board->onPowerLoss = [self] { self->poweredOff = true; };
  impl->board->onRequest = [self](std::uint32_t code) { self->clock.Request(code); };
  if (!impl->options.readOnly) {
    impl->flusher = std::make_unique<ChipFlusher>(
        impl->dir,
        std::vector<MappedChip*>{impl->parts.chips[0].get(), impl->parts.chips[1].get()});
  }
  // The disk writes each programmed piece while the run goes on, so that the save waits for
  // little more than the last one.
  impl->board->onBlockWritten = [self](std::uint32_t chip, std::uint64_t end) {
    if (self->parts.chips[chip - 1]->WrittenUpTo(end) && self->flusher) {
      self->flusher->Flush();
    }
  };
  impl->board->onNandFormatted = [self] {
    // The NAND file system is gone; its mount point stays.
    self->files.EmptyFolder(NAND_FOLDER);  // nothing to tell the driver if this fails
    self->openFiles.DropHidden(NAND_FOLDER, true);
    self->openFiles.ForgetUsage();
  };
  // On the disk before the chips change, so that a crash from here on leaves a folder whose
  // device does not start again until a run verifies the image.
  impl->board->beforeFirstChange = [self](std::uint32_t chip, std::uint32_t block) {
    if (self->options.readOnly) return true;
    const Expected<void> recorded = RecordImageChanging(self->dir, self->parts, chip, block);
    self->changeRecordError = recorded ? std::string() : recorded.error();
    return static_cast<bool>(recorded);
  };
  if (!impl->options.readOnly) {
    // Left by a save that was killed: never a part of the device. One that cannot go stays for
    // show to name.
    (void)RemoveLeftoverNewFiles(impl->dir);
  }
  impl->restartsAtOpen = impl->parts.state.restarts;
  return std::unique_ptr<SimPlatform>(new SimPlatform(std::move(impl)));
}

SimPlatform::SimPlatform(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SimPlatform::~SimPlatform() = default;

Expected<void> SimPlatform::Save(const std::function<void()>& andThen) {
  Impl& s = *impl_;
  if (s.options.readOnly)
    return Unexpected(s.dir.string() + " was opened read-only; nothing is saved");
  DeviceState& state = s.parts.state;
  // A process that ended or waits is no restart: its drivers stay loaded, its claim held.
  const bool restarted = s.PowerGone() || state.restarts > s.restartsAtOpen || s.rebootRequested;
  if (restarted && !s.restartApplied) {
    // The device as it comes up again: what was on flash, files and registry at the cut stays.
    state.Restart();
    if (s.PowerGone()) ++state.powerLosses;
    s.restartApplied = true;
  }
  // The chips' thread only gave the disk a head start: the save's own sync says what is there.
  if (s.flusher) s.flusher->Stop();
  return CommitDeviceFolder(s.dir, s.parts, s.files, andThen);
}

// --- Registry ---

void SimPlatform::Impl::NoteKeyOpen(SimOp op, bool off, RegKey from, std::u16string_view path,
                                    RegStatus status, const RegKey* key) {
  if (!Recording()) return;
  SimCall call = Call(op, off);
  call.object = static_cast<std::int64_t>(from);
  call.path = path;
  call.result = status;
  if (status == REG_SUCCESS && key != nullptr) call.handleOut = *key;
  Note(std::move(call));
}

RegStatus SimPlatform::OpenRegistryKey(RegKey root, TextView path, RegKey* key) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const RegStatus status = off ? POWERED_OFF_STATUS : s.parts.registry.OpenKey(root, path, key);
  s.NoteKeyOpen(SimOp::OpenRegistryKey, off, root, path, status, key);
  return status;
}

RegStatus SimPlatform::CreateRegistryKey(RegKey parent, TextView subkey, RegKey* key) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const RegStatus status =
      off ? POWERED_OFF_STATUS : s.parts.registry.CreateKey(parent, subkey, key);
  s.NoteKeyOpen(SimOp::CreateRegistryKey, off, parent, subkey, status, key);
  return status;
}

RegStatus SimPlatform::QueryRegistryValue(RegKey key, TextView name, std::uint32_t* type,
                                          void* data, std::uint32_t* byteCount) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const std::uint32_t capacity = byteCount != nullptr ? *byteCount : 0;
  const RegStatus status =
      off ? POWERED_OFF_STATUS : s.parts.registry.QueryValue(key, name, type, data, byteCount);
  if (s.Recording()) {
    SimCall call = Impl::Call(SimOp::QueryRegistryValue, off);
    call.object = static_cast<std::int64_t>(key);
    call.path = name;
    call.out = Arg(data, capacity);
    call.result = status;
    if (status == REG_SUCCESS && type != nullptr) call.typeOut = *type;
    if (status == REG_SUCCESS && byteCount != nullptr) call.sizeOut = *byteCount;
    s.Note(std::move(call));
  }
  return status;
}

RegStatus SimPlatform::SetRegistryValue(RegKey key, TextView name, std::uint32_t type,
                                        const void* data, std::uint32_t byteCount) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const RegStatus status =
      off ? POWERED_OFF_STATUS : s.parts.registry.SetValue(key, name, type, data, byteCount);
  if (s.Recording()) {
    SimCall call = Impl::Call(SimOp::SetRegistryValue, off);
    call.object = static_cast<std::int64_t>(key);
    call.path = name;
    call.code = type;
    call.in = Arg(data, byteCount);
    call.result = status;
    s.Note(std::move(call));
  }
  return status;
}

RegStatus SimPlatform::EnumerateRegistryValue(RegKey key, std::uint32_t index, char16_t* name,
                                              std::uint32_t* nameChars, std::uint32_t* type,
                                              void* data, std::uint32_t* byteCount) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const std::uint32_t nameCapacity = nameChars != nullptr ? *nameChars : 0;
  const std::uint32_t capacity = byteCount != nullptr ? *byteCount : 0;
  const RegStatus status =
      off ? POWERED_OFF_STATUS
          : s.parts.registry.EnumValue(key, index, name, nameChars, type, data, byteCount);
  if (s.Recording()) {
    SimCall call = Impl::Call(SimOp::EnumerateRegistryValue, off);
    call.object = static_cast<std::int64_t>(key);
    call.code = index;
    call.nameRoom = Arg(name, nameCapacity);
    call.out = Arg(data, capacity);
    call.result = status;
    if (status == REG_SUCCESS) {
      if (name != nullptr && nameChars != nullptr) {
        call.nameOut = TerminatedText(name, nameCapacity);
      }
      if (type != nullptr) call.typeOut = *type;
      if (byteCount != nullptr) call.sizeOut = *byteCount;
    }
    s.Note(std::move(call));
  }
  return status;
}

RegStatus SimPlatform::DeleteRegistryKey(RegKey parent, TextView subkey) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const RegStatus status = off ? POWERED_OFF_STATUS : s.parts.registry.DeleteKey(parent, subkey);
  s.Note(SimOp::DeleteRegistryKey, off, static_cast<std::int64_t>(parent), subkey, status);
  return status;
}

RegStatus SimPlatform::FlushRegistryKey(RegKey key) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const RegStatus status = off ? POWERED_OFF_STATUS : s.parts.registry.FlushKey(key);
  s.Note(SimOp::FlushRegistryKey, off, static_cast<std::int64_t>(key), {}, status);
  return status;
}

RegStatus SimPlatform::CloseRegistryKey(RegKey key) {
  Impl& s = *impl_;
  const bool off = s.Off();
  const RegStatus status = off ? POWERED_OFF_STATUS : s.parts.registry.CloseKey(key);
  s.Note(SimOp::CloseRegistryKey, off, static_cast<std::int64_t>(key), {}, status);
  return status;
}

// --- What tests and the runner look at ---

SimRegistry& SimPlatform::registry() { return impl_->parts.registry; }
DeviceState& SimPlatform::state() { return impl_->parts.state; }
OpenRefusal SimPlatform::lastOpenRefusal() const { return impl_->lastOpenRefusal; }

std::span<std::uint8_t> SimPlatform::chip(std::uint32_t number) {
  if (number < 1 || number > 2) return {};
  return impl_->parts.chips[number - 1]->bytes();
}
const fs::path& SimPlatform::folder() const { return impl_->dir; }
bool SimPlatform::poweredOff() const { return impl_->PowerGone(); }
ProcessStop SimPlatform::processStop() const { return impl_->stop; }
bool SimPlatform::ProcessGone() { return impl_->Off(); }
std::uint32_t SimPlatform::OpenHandleCount() const {
  return static_cast<std::uint32_t>(impl_->handles.size());
}
const std::vector<std::uint32_t>& SimPlatform::pauses() const { return impl_->pauses; }
bool SimPlatform::rebootRequested() const { return impl_->rebootRequested; }
const DeviceTime& SimPlatform::deviceTime() const { return impl_->clock.time(); }
const FaultSet& SimPlatform::faults() const { return impl_->board->faults(); }
std::optional<FaultKind> SimPlatform::powerCutBy() const { return impl_->board->cutBy(); }
std::uint64_t SimPlatform::flashRequests() const { return impl_->board->flashRequests(); }
std::uint32_t SimPlatform::fileChanges() const { return impl_->fileChanges; }
bool SimPlatform::chipsChanged() const { return impl_->board->chipsChanged(); }
const std::string& SimPlatform::changeRecordError() const { return impl_->changeRecordError; }
bool SimPlatform::restartRequested() const {
  return impl_->parts.state.restarts > impl_->restartsAtOpen;
}
bool SimPlatform::storeDismounted(std::u16string_view name) const {
  return impl_->StoreDismounted(name);
}

}  // namespace fw::sim
