// The REGEDIT4 reader: registry.reg text into a key tree, with the line of any fault.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/expected.h"
#include "platform/sim/registry_node.h"

namespace fw::sim {

// Reads a REGEDIT4 text ("REGEDIT4" header, or the version 5 header once decoded to UTF-8,
// [HKEY_LOCAL_MACHINE\...] key lines, "Name"="text", dword:, hex:, hex(7):, hex(N): lines, ";"
// comments, "\" line continuations) into root, the HKEY_LOCAL_MACHINE key; "line N: what is
// wrong" for a malformed text.
Expected<void> ReadRegedit4(std::string_view text, RegistryKeyNode& root);

}  // namespace fw::sim
