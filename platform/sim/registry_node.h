// The registry keys and values, and the name rules the tree, reader and writer share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace fw::sim {

struct RegistryValue {
  std::u16string name;  // empty for the key's default value ("@" in the file)
  std::uint32_t type = REG_TYPE_TEXT;
  std::vector<std::uint8_t> data;  // raw bytes as stored (text is UTF-16LE with terminator)
};

struct RegistryKeyNode {
  std::u16string name;
  std::vector<RegistryValue> values;  // in file order; values added later come after
  std::vector<std::shared_ptr<RegistryKeyNode>> subkeys;
  bool deleted = false;  // a deleted key's open handles fail from then on
};

// The deepest nesting below HKEY_LOCAL_MACHINE, the platform's own limit.
inline constexpr std::uint32_t MAX_KEY_DEPTH = 512;
inline constexpr std::string_view REGEDIT_HEADER = "REGEDIT4";
inline constexpr std::string_view ROOT_KEY_NAME = "HKEY_LOCAL_MACHINE";

// A key name the platform takes: not empty, no control character, no lone surrogate.
bool ValidKeyName(std::u16string_view name);
// Names compare without regard to case; null when there is none.
std::shared_ptr<RegistryKeyNode> FindChild(const RegistryKeyNode& node, std::u16string_view name);
RegistryValue* FindValueIn(RegistryKeyNode& node, std::u16string_view name);
const RegistryValue* FindValueIn(const RegistryKeyNode& node, std::u16string_view name);
// A text value's bytes: UTF-16LE with its terminator.
std::vector<std::uint8_t> TextBytes(std::u16string_view text);
// The index-th UTF-16 unit of value bytes (which hold at least index + 1 of them).
char16_t CharAt(const std::vector<std::uint8_t>& data, std::size_t index);

}  // namespace fw::sim
