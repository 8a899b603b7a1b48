// The registry values that name a simulated device's model and release, as UTF-8 text.
#pragma once

#include <optional>
#include <string>

#include "platform/sim/sim_platform.h"

namespace fw::tools {

// SysObjectID under the SNMP agent's key: what the updater checks the model by.
std::optional<std::string> SysObjectIdOf(sim::SimPlatform& platform);
// ModelName and Version under the firmware key. nullopt where a value is missing.
std::optional<std::string> ModelNameOf(sim::SimPlatform& platform);
std::optional<std::string> RegistryVersionOf(sim::SimPlatform& platform);

}  // namespace fw::tools
