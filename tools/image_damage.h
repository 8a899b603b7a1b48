// Whether a power cut left the device's image damaged, so that the device does not start.
#pragma once

#include <optional>
#include <string>

#include "platform/sim/device_state.h"
#include "platform/sim/sim_platform.h"
#include "target/payload_store.h"

namespace fw::tools {

// The damage a power cut in this run left: the cut struck after the run's first erase that changed
// a chip, and the chips do not hold store's image, verified. nullopt when the device starts: a
// cut before that erase leaves the old image as it was, one once the image is in place leaves it
// whole.
std::optional<sim::ImageDamage> DamageAfterCut(sim::SimPlatform& platform,
                                               const PayloadStore& store);

// Whether the chips hold store's image, verified (a damaged image restored by hand).
bool HoldsPayloadImage(sim::SimPlatform& platform, const PayloadStore& store);

// "its image is damaged (first damaged block: flash 1 block 6)": why the device does not start.
std::string DamageText(const sim::ImageDamage& damage);

}  // namespace fw::tools
