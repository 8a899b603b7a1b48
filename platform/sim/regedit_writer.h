// The REGEDIT4 writer: a key tree as registry.reg text that reads back byte for byte the same.
#pragma once

#include <string>

#include "platform/sim/registry_node.h"

namespace fw::sim {

// root (the HKEY_LOCAL_MACHINE key) and everything below it, depth first in tree order.
std::string WriteRegedit4(const RegistryKeyNode& root);

}  // namespace fw::sim
