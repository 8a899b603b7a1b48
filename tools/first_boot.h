// A simulated device coming up again: the image on its chips boots.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "device/payload_store.h"
#include "platform/sim/sim_platform.h"
#include "tools/chips_verdict.h"
#include "tools/flash_map.h"

namespace fw::tools {

// The device's two chips beside image, as the updater lays the image out on them.
FlashView DeviceFlashView(sim::SimPlatform& platform, std::span<const std::uint8_t> image);

// The chips of the device read once beside store's image (see ReadChips).
ChipsReading ReadDeviceChips(sim::SimPlatform& platform, const PayloadStore& store, bool withCrc32);

// The device comes up on the image its chips hold. When that is an image known here, verified
// (verdict.image: the installed one, or this payload's), the image's own settings take effect:
// the model and the version its description carries are set in the registry, as the booted
// firmware reports them. Answers one line saying so, or nullopt when the chips hold another
// image (the registry is left alone).
std::optional<std::string> BootImage(sim::SimPlatform& platform, const ChipsVerdict& verdict);

}  // namespace fw::tools
