// Whether the device starts: one rule, from its chips, for every way a run or a restart ends.
#pragma once

#include <optional>
#include <string>

#include "platform/sim/device_state.h"
#include "platform/sim/sim_platform.h"
#include "tools/chips_verdict.h"
#include "tools/flash_map.h"

namespace fw::tools {

// The damage the device's chips carry after a run, check being the chips against store's image.
// A run that erased or wrote a chip and left no whole, verified image damaged it, whatever ended
// the run (a failed verification, a write that never succeeded, the process ended, the power
// cut); the device still runs. A run that changed no chip leaves the damage that stood before.
std::optional<sim::ImageDamage> DamageAfterRun(sim::SimPlatform& platform, const ImageCheck& check,
                                               const std::optional<sim::ImageDamage>& before);

// The device restarts (the power back, the reset button, the flash driver's restart, the reboot
// program) on the image its chips hold, as verdict judged them. Damage in the state stands
// unless the chips hold a known image whole again (written back by hand): the device does not
// start, and the state says so. Otherwise it boots: the line of BootImage, or nullopt when the
// chips hold another image.
std::optional<std::string> StartDevice(sim::SimPlatform& platform, const ChipsVerdict& verdict);

// Whether the device is down: its damage kept it from starting at its last restart.
bool DoesNotStart(const sim::DeviceState& state);

// "its image is damaged (first damaged block: flash 1 block 6)": why the device does not start.
std::string DamageText(const sim::ImageDamage& damage);

// The fleet table's and the runner's note on a device that runs but will not start again.
std::string WillNotStartText(const sim::ImageDamage& damage);

}  // namespace fw::tools
