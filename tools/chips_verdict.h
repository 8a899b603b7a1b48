// Which image a simulated device's chips hold: the one place every verdict (show, the fleet,
// restart, the run's report and history) asks.
#pragma once

#include <optional>
#include <string>

#include "device/payload_store.h"
#include "platform/sim/installed_image.h"
#include "platform/sim/sim_platform.h"
#include "tools/flash_map.h"

namespace fw::tools {

// What the chips hold against the image the device was given.
enum class ChipsImage { Payload, Damaged, Erased, Other, Unknown };

struct ChipsVerdict {
  // Payload: the installed image, verified (the recorded one, or this payload's); Damaged,
  // Erased, Other: judged against this payload's image; Unknown: this payload carries none.
  ChipsImage chips = ChipsImage::Unknown;
  // The image the chips hold, verified: what a restart boots.
  std::optional<sim::InstalledImage> image;
  bool recorded = false;        // the device's state records an installed image
  bool payloadsImage = false;   // the image held is this payload's (byte for byte)
  sim::InstalledImage payload;  // this payload's image: what a run with it would install
  ChipsReading reading;         // the chips beside this payload's image
};

// The record of store's image as a run with it installs it; program: the file that carried
// store (nullopt: the runner's own). A model or version that would break the state's line is
// left out.
sim::InstalledImage ImageOf(const PayloadStore& store,
                            std::optional<sim::InstallingProgram> program = std::nullopt);
// The same from an image record already made of store (the CRC-32 of tens of megabytes is not
// worked out twice), with the program given.
sim::InstalledImage ImageOf(const sim::InstalledImage& payload,
                            std::optional<sim::InstallingProgram> program);

// The chips of the device judged: store's image, byte for byte; else the image its state
// records, by length and CRC-32 (the record has no bytes); else damaged, erased or other against
// store's image. reading is the chips read beside store's image (ReadDeviceChips).
// payload: ImageOf(store), where the caller has it.
ChipsVerdict JudgeChips(sim::SimPlatform& platform, const PayloadStore& store, ChipsReading reading,
                        std::optional<sim::InstalledImage> payload = std::nullopt);
ChipsVerdict JudgeChips(sim::SimPlatform& platform, const PayloadStore& store, bool withCrc32);

// The version the chips hold in the history's words: the verified image's; none for damaged
// chips; else the registry's (an older image the runner does not know).
std::optional<std::string> ChipsVersion(const ChipsVerdict& verdict, bool damaged,
                                        const std::optional<std::string>& registryVersion);

// ", installed by run --program NAME (crc32 X)" for an image a program file carried, else "".
std::string InstalledByText(const sim::InstalledImage& image);

// "V1.4's image, installed by run --program NAME (crc32 X)": the verified image as a restart
// names it, when it is not this payload's.
std::string InstalledImageText(const sim::InstalledImage& image);

}  // namespace fw::tools
