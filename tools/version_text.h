// What fwupdate-sim --version prints.
#pragma once

#include <string>
#include <string_view>

#include "device/payload_store.h"

namespace fw::tools {

// "fwupdate-sim (fwupdate VERSION)" and the payload's model and version as its description
// gives them ("(none)" for a value it lacks), a line each; then the CPU run --program uses, and
// on a Unicorn before 2.1 a line that says what it costs.
std::string VersionText(std::string_view projectVersion, const PayloadStore& store);

}  // namespace fw::tools
