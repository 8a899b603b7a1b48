// A device opened by a command that runs nothing on it (show, restart).
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <utility>

#include "platform/sim/console.h"
#include "platform/sim/folder_lock.h"
#include "platform/sim/sim_platform.h"

namespace fw::tools {

// The device with a console nobody reads: opening it prints nothing.
class QuietDevice {
 public:
  // Null after telling err why dir is not a usable device. readOnly: every part is opened
  // read-only and the device cannot be saved (show); else it must be savable (restart). The
  // folder is locked, shared for reading, exclusively otherwise, until the device is destroyed.
  // heldAtOnce, given with readOnly: a folder another run holds is refused without waiting for
  // it, and *heldAtOnce says whether that was why.
  static std::unique_ptr<QuietDevice> Open(const std::filesystem::path& dir, bool readOnly,
                                           std::ostream& err, bool* heldAtOnce = nullptr);
  sim::SimPlatform& platform() { return *platform_; }

 private:
  explicit QuietDevice(sim::FolderLock lock) : lock_(std::move(lock)) {}
  sim::FolderLock lock_;
  sim::ScriptedConsole console_;  // outlives the platform, which writes to it
  std::unique_ptr<sim::SimPlatform> platform_;
};

}  // namespace fw::tools
