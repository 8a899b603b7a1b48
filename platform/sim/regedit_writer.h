// The REGEDIT4 writer: a key tree as registry.reg text that reads back byte for byte the same.
#pragma once

#include <string>
#include <string_view>

#include "platform/sim/registry_node.h"

namespace fw::sim {

// utf8 as a REGEDIT4 string: a backslash before each backslash and quote (AppendEscaped), and in
// quotes (RegeditString).
void AppendEscaped(std::string& out, std::string_view utf8);
std::string RegeditString(std::string_view utf8);

// root (the HKEY_LOCAL_MACHINE key) and everything below it, depth first in tree order.
std::string WriteRegedit4(const RegistryKeyNode& root);

}  // namespace fw::sim
