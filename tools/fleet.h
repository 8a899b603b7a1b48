// One record per device folder for show over a fleet: gathered, then printed as a table or JSON.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device/payload_store.h"
#include "platform/sim/device_state.h"
#include "tools/chips_verdict.h"
#include "tools/run_history.h"

namespace fw::tools {

struct DeviceRecord {
  std::string folder;
  std::optional<std::string> error;        // set: not a usable device, and nothing else is
  bool inUse = false;                      // with error: another run holds the folder
  std::optional<std::string> sysObjectId;  // the registry's SysObjectID
  std::optional<std::string> modelName;    // its ModelName
  bool wrongModel = false;                 // the SysObjectID is not one this payload is for
  std::optional<std::string> registryVersion;
  ChipsImage chips = ChipsImage::Unknown;
  std::optional<std::string> chipsVersion;    // what the chips hold, as ChipsVersion says it
  bool verified = false;                      // the chips hold the installed image, verified
  std::optional<sim::InstalledImage> image;   // that image, when verified
  bool payloadsImage = false;                 // it is this payload's
  std::optional<std::string> payloadVersion;  // what a run with this payload would install
  bool restartPending = false;
  std::optional<sim::ImageDamage> damagedImage;  // set: the device does not start
  std::size_t nandBlocksErased = 0;              // nonzero: a NAND format was interrupted
  std::vector<HistoryEntry> history;             // oldest first
  std::optional<std::string> historyError;       // the history file is not valid
};

// The record of the device in dir, checked against store's image. atOnce: a folder another run
// holds is recorded as in use without waiting for it.
DeviceRecord ReadDeviceRecord(const std::string& dir, const PayloadStore& store,
                              bool atOnce = false);

// The records of the devices in dirs, in their order. A held folder is tried again every 50 ms
// for about a second in all, however many are held, and recorded as in use if it stays held.
std::vector<DeviceRecord> ReadFleetRecords(const std::vector<std::string>& dirs,
                                           const PayloadStore& store);

// "payload", "damaged", "erased", "other", "unknown".
std::string_view ChipsImageName(ChipsImage chips);

// One line per device under a header, what needs a person (a device that does not start or will
// not, one of another model, a NAND format interrupted) in its last column.
void WriteFleetTable(const std::vector<DeviceRecord>& records, std::ostream& out);

// The records as a JSON array, one object per device.
void WriteFleetJson(const std::vector<DeviceRecord>& records, std::ostream& out);

}  // namespace fw::tools
