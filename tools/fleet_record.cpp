// Gathering a device folder's record for show over a fleet.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "platform/host/text.h"
#include "platform/sim/folder_lock.h"
#include "platform/sim/sim_platform.h"
#include "target/device_identification.h"
#include "target/firmware_description.h"
#include "tools/first_boot.h"
#include "tools/flash_map.h"
#include "tools/fleet.h"
#include "tools/options.h"
#include "tools/payload_entries.h"
#include "tools/quiet_device.h"

namespace fw::tools {
namespace {

constexpr std::u16string_view SNMP_KEY = u"SYSTEM\\CurrentControlSet\\Services\\SNMP\\RFC1156Agent";

std::optional<std::string> RegistryText(sim::SimPlatform& platform, std::u16string_view key,
                                        std::u16string_view name) {
  const std::optional<std::u16string> text = platform.registry().GetText(key, name);
  if (!text) return std::nullopt;
  return Utf16ToUtf8(*text);
}

}  // namespace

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
  record.model = RegistryText(platform, SNMP_KEY, u"SysObjectID");
  record.registryVersion = RegistryText(platform, FIRMWARE_KEY, VERSION_VALUE);

  const std::span<const std::uint8_t> image = PayloadImage(store);
  if (!image.empty()) {
    const FlashView view = DeviceFlashView(platform, image);
    const ImageSurvey survey = SurveyImage(view);
    record.verified = CheckImage(view).verified;
    if (record.verified) {
      record.chips = ChipsImage::Payload;
      const std::optional<std::string_view> version =
          PayloadDescriptionValue(PayloadDescriptionText(store), DESCRIPTION_VERSION_KEY);
      if (version) record.chipsVersion = std::string(*version);
    } else if (survey.erasedBlocks == survey.blocks) {
      record.chips = ChipsImage::Erased;
    } else if (survey.intactBlocks != 0) {
      record.chips = ChipsImage::Damaged;
    } else {
      record.chips = ChipsImage::Other;
    }
  }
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
