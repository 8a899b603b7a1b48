// The payload store: the read-only entries carried inside the program, and their lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace fw {

// One embedded entry. The bytes belong to whoever built the store and outlive the run.
struct PayloadEntry {
  std::u16string typeName;  // filed in upper case: "FIRMWARE", "DRIVER"
  std::uint32_t id = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};

inline constexpr std::u16string_view PAYLOAD_TYPE_FIRMWARE = u"Firmware";
inline constexpr std::u16string_view PAYLOAD_TYPE_DRIVER = u"Driver";
inline constexpr std::uint32_t FIRMWARE_IMAGE_ID = 101;
inline constexpr std::uint32_t FIRMWARE_DESCRIPTION_ID = 105;
inline constexpr std::uint32_t FLASH_DRIVER_MODULE_ID = 102;
inline constexpr std::uint32_t FLASH_LOCK_MODULE_ID = 106;

class PayloadStore {
 public:
  PayloadStore() = default;
  explicit PayloadStore(std::vector<PayloadEntry> entries) : entries_(std::move(entries)) {}

  // The entry for the type name (compared without regard to case) and id; null when none.
  const PayloadEntry* FindResource(std::u16string_view typeName, std::uint32_t id) const;
  // The entry's length in bytes (0 for a null entry).
  static std::uint32_t SizeofResource(const PayloadEntry* entry);
  // The entry's bytes; null when it has none.
  static const std::uint8_t* LoadResource(const PayloadEntry* entry);

  const std::vector<PayloadEntry>& entries() const { return entries_; }

 private:
  std::vector<PayloadEntry> entries_;
};

// A located entry: its bytes stay valid for the whole run; length is never 0.
struct PayloadBytes {
  const std::uint8_t* data;
  std::uint32_t length;
};

// Finds, sizes and loads an entry; on failure prints the failing step's message and answers
// nullopt.
std::optional<PayloadBytes> LoadPayloadEntry(Platform& platform, const PayloadStore& store,
                                             std::u16string_view typeName, std::uint32_t id);

}  // namespace fw
