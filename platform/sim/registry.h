// The simulated registry: the HKEY_LOCAL_MACHINE tree, its handles and its direct access.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/expected.h"
#include "platform/platform.h"
#include "platform/sim/regedit_form.h"
#include "platform/sim/registry_node.h"

namespace fw::sim {

// Names compare without regard to case. Paths are backslash-separated, relative to
// HKEY_LOCAL_MACHINE (the root key of every handle operation).
// What RegSetValueExW and RegCreateKeyExW answer on a registry that is full (ERROR_OUTOFMEMORY).
inline constexpr RegStatus REG_ERROR_REGISTRY_FULL = 14;

class SimRegistry {
 public:
  static constexpr std::uint32_t MAX_KEY_DEPTH = fw::sim::MAX_KEY_DEPTH;
  // The largest registry.reg the device folder's reader takes: the handle operations refuse a
  // key or a value that could make the saved file larger (REG_ERROR_REGISTRY_FULL), so that the
  // folder a run leaves is one the next run reads.
  static constexpr std::size_t MAX_SAVED_BYTES = std::size_t{4} << 20;

  SimRegistry();
  // A copy is a separate tree (with the same open handles), never one sharing nodes.
  SimRegistry(const SimRegistry& other);
  SimRegistry& operator=(const SimRegistry& other);
  SimRegistry(SimRegistry&&) noexcept = default;
  SimRegistry& operator=(SimRegistry&&) noexcept = default;

  // Loads a REGEDIT4 text (regedit_reader.h) ("REGEDIT4" header, [HKEY_LOCAL_MACHINE\...] key
  // lines, "Name"="text", dword:, hex:, hex(7):, hex(N): lines, ";" comments, "\" line
  // continuations) in UTF-8, or the same lines after the registry editor's version 5 header in
  // UTF-16LE with its byte-order mark (regedit_form.h); "line N: what is wrong" for a malformed
  // file.
  static Expected<SimRegistry> Load(std::string_view text);
  // Saves in the form the file was loaded in (regedit_writer.h; REGEDIT4 in UTF-8 for a registry
  // made here); a saved file loads and saves back byte for byte the same.
  std::string Save() const;
  const RegeditForm& form() const { return form_; }

  // --- Handle operations, with the Platform's contracts ---
  RegStatus OpenKey(RegKey root, std::u16string_view path, RegKey* key);
  // Refuses key names that are empty or hold a control character or a lone surrogate, and keys
  // nested deeper than MAX_KEY_DEPTH levels below HKEY_LOCAL_MACHINE, as the platform does.
  RegStatus CreateKey(RegKey parent, std::u16string_view subkey, RegKey* key);
  RegStatus QueryValue(RegKey key, std::u16string_view name, std::uint32_t* type, void* data,
                       std::uint32_t* byteCount);
  // Refuses a name holding a line break or a lone surrogate: registry.reg could not keep it; and
  // a value that could take the saved file past MAX_SAVED_BYTES, as a full registry does.
  RegStatus SetValue(RegKey key, std::u16string_view name, std::uint32_t type, const void* data,
                     std::uint32_t byteCount);
  RegStatus EnumValue(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t* nameChars,
                      std::uint32_t* type, void* data, std::uint32_t* byteCount);
  // The subkey must be named (an empty one is refused).
  RegStatus DeleteKey(RegKey parent, std::u16string_view subkey);
  RegStatus FlushKey(RegKey key);
  RegStatus CloseKey(RegKey key);
  std::size_t OpenKeyCount() const { return handles_.size(); }
  std::uint32_t FlushCount() const { return flushes_; }

  // --- Direct access, for the device manager, the runner and tests ---
  RegistryKeyNode* FindKey(std::u16string_view path);
  const RegistryKeyNode* FindKey(std::u16string_view path) const;
  RegistryKeyNode& CreateKeyPath(std::u16string_view path);
  const RegistryValue* FindValue(std::u16string_view path, std::u16string_view name) const;
  void Set(std::u16string_view path, std::u16string_view name, std::uint32_t type,
           std::vector<std::uint8_t> data);
  void SetText(std::u16string_view path, std::u16string_view name, std::u16string_view text);
  void SetNumber(std::u16string_view path, std::u16string_view name, std::uint32_t number);
  // A text value's characters up to its first zero; nullopt when missing.
  std::optional<std::u16string> GetText(std::u16string_view path, std::u16string_view name) const;
  std::optional<std::uint32_t> GetNumber(std::u16string_view path, std::u16string_view name) const;
  const RegistryKeyNode& root() const { return *root_; }

 private:
  struct OpenHandle {
    std::shared_ptr<RegistryKeyNode> node;
    std::uint32_t depth = 0;    // levels below HKEY_LOCAL_MACHINE
    std::size_t pathUnits = 0;  // its path below HKEY_LOCAL_MACHINE, in UTF-16 units
  };
  // An upper bound on the saved file's size, kept up by the handle operations and worked out
  // again after any other change.
  std::size_t SavedBound();
  // What the saved file may still grow by.
  std::size_t SavedRoom() { return MAX_SAVED_BYTES - std::min(SavedBound(), MAX_SAVED_BYTES); }
  std::size_t KeyBound(std::size_t pathUnits) const;
  std::size_t ValueBound(std::size_t nameUnits, std::size_t dataBytes) const;
  std::size_t TreeBound(const RegistryKeyNode& node, std::size_t pathUnits) const;
  // The key that a root or handle argument names; false for an unknown handle or a deleted key.
  bool Resolve(RegKey key, OpenHandle* open) const;
  RegKey AddHandle(OpenHandle open);

  std::shared_ptr<RegistryKeyNode> root_;
  std::map<RegKey, OpenHandle> handles_;
  RegKey nextHandle_ = 0x100;
  std::uint32_t flushes_ = 0;
  RegeditForm form_;
  std::optional<std::size_t> savedBound_;  // empty: to be worked out again
};

}  // namespace fw::sim
