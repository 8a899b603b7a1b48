// Gathering a device folder's record for show over a fleet.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "device/device_identification.h"
#include "device/firmware_description.h"
#include "platform/sim/folder_lock.h"
#include "platform/sim/sim_platform.h"
#include "tools/device_values.h"
#include "tools/first_boot.h"
#include "tools/flash_map.h"
#include "tools/fleet.h"
#include "tools/options.h"
#include "tools/payload_entries.h"
#include "tools/quiet_device.h"

namespace fw::tools {

DeviceRecord ReadDeviceRecord(const std::string& dir, const PayloadStore& store, bool atOnce) {
  DeviceRecord record;
  record.folder = dir;
  std::ostringstream why;
  const std::unique_ptr<QuietDevice> device =
      QuietDevice::Open(dir, true, why, atOnce ? &record.inUse : nullptr);
  if (!device) {
    std::string text = why.str();
    // The line as Tell wrote it, without the program's prefix and the line feed.
    const std::string prefix = std::string(PROGRAM_NAME) + ": ";
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    record.error = text;
    return record;
  }
  sim::SimPlatform& platform = device->platform();
  const sim::DeviceState& state = platform.state();
  record.sysObjectId = SysObjectIdOf(platform);
  record.modelName = ModelNameOf(platform);
  record.registryVersion = RegistryVersionOf(platform);
  // The updater's own check, on a console nobody reads: the rule is the device program's.
  bool legacy = false;
  record.wrongModel = !IdentifyDevice(platform, legacy);

  const ChipsVerdict verdict = JudgeChips(platform, store, false);
  record.chips = verdict.chips;
  record.verified = verdict.chips == ChipsImage::Payload;
  record.image = verdict.image;
  record.payloadsImage = verdict.payloadsImage;
  record.payloadVersion = verdict.payload.version;
  // What the chips hold in the history's words, so that the report and show say it alike.
  record.chipsVersion =
      ChipsVersion(verdict, state.damagedImage.has_value(), record.registryVersion);
  // A set claim marker holds the next run until a restart; chips with this payload's image and
  // a registry of another version boot the new version on the next restart.
  record.restartPending = state.claimMarker != 0 || (record.verified && !state.damagedImage &&
                                                     record.chipsVersion != record.registryVersion);
  record.damagedImage = state.damagedImage;
  record.nandBlocksErased =
      static_cast<std::size_t>(std::count(state.nandErased.begin(), state.nandErased.end(), true));

  Expected<std::vector<HistoryEntry>> history = ReadHistory(platform.folder());
  if (history) {
    record.history = std::move(*history);
  } else {
    record.historyError = history.error();
  }
  return record;
}

std::vector<DeviceRecord> ReadFleetRecords(const std::vector<std::string>& dirs,
                                           const PayloadStore& store) {
  std::vector<DeviceRecord> records;
  records.reserve(dirs.size());
  for (const std::string& dir : dirs) records.push_back(ReadDeviceRecord(dir, store, true));
  // Together, not one after the other: a hundred held folders wait no longer than one.
  constexpr int ROUNDS = 20;
  for (int round = 0; round < ROUNDS; ++round) {
    bool held = false;
    for (const DeviceRecord& record : records) held = held || record.inUse;
    if (!held) break;
    ::usleep(50000);
    // A look at the lock alone while it is held; the record is read again once it is not.
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].inUse && !sim::FolderLock::HeldByAnother(dirs[i])) {
        records[i] = ReadDeviceRecord(dirs[i], store, true);
      }
    }
  }
  return records;
}

std::string_view ChipsImageName(ChipsImage chips) {
  switch (chips) {
    case ChipsImage::Payload:
      return "payload";
    case ChipsImage::Damaged:
      return "damaged";
    case ChipsImage::Erased:
      return "erased";
    case ChipsImage::Other:
      return "other";
    case ChipsImage::Unknown:
      break;
  }
  return "unknown";
}

}  // namespace fw::tools
