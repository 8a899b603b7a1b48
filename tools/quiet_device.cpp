// Opening a device for a command that runs nothing on it.
#include "tools/quiet_device.h"

#include <string>

#include "tools/messages.h"

namespace fw::tools {

std::unique_ptr<QuietDevice> QuietDevice::Open(const std::filesystem::path& dir, bool readOnly,
                                               std::ostream& err, bool* heldAtOnce) {
  using Mode = sim::FolderLock::Mode;
  const Mode mode = !readOnly ? Mode::Exclusive : heldAtOnce ? Mode::SharedAtOnce : Mode::Shared;
  Expected<sim::FolderLock> lock = sim::FolderLock::Take(dir, mode, heldAtOnce);
  if (!lock) {
    Tell(err, lock.error());
    return nullptr;
  }
  std::unique_ptr<QuietDevice> device(new QuietDevice(std::move(*lock)));
  sim::SimOptions options;
  options.console = &device->console_;
  options.readOnly = readOnly;
  Expected<std::unique_ptr<sim::SimPlatform>> opened =
      sim::SimPlatform::Open(dir, std::move(options));
  if (!opened) {
    Tell(err, opened.error());
    return nullptr;
  }
  device->platform_ = std::move(*opened);
  return device;
}

}  // namespace fw::tools
