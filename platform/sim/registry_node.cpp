// The registry keys and values, and the name rules the tree, reader and writer share.
#include "platform/sim/registry_node.h"

#include "platform/host/text.h"

namespace fw::sim {

bool ValidKeyName(std::u16string_view name) {
  if (name.empty() || HasLoneSurrogate(name)) return false;
  for (char16_t c : name) {
    if (c < 0x20) return false;
  }
  return true;
}

std::shared_ptr<RegistryKeyNode> FindChild(const RegistryKeyNode& node, std::u16string_view name) {
  for (const auto& child : node.subkeys) {
    if (EqualsIgnoreCase(child->name, name)) return child;
  }
  return nullptr;
}

RegistryValue* FindValueIn(RegistryKeyNode& node, std::u16string_view name) {
  for (RegistryValue& value : node.values) {
    if (EqualsIgnoreCase(value.name, name)) return &value;
  }
  return nullptr;
}

const RegistryValue* FindValueIn(const RegistryKeyNode& node, std::u16string_view name) {
  return FindValueIn(const_cast<RegistryKeyNode&>(node), name);
}

std::vector<std::uint8_t> TextBytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 * text.size() + 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

char16_t CharAt(const std::vector<std::uint8_t>& data, std::size_t index) {
  return static_cast<char16_t>(data[2 * index] | (data[2 * index + 1] << 8));
}

}  // namespace fw::sim
