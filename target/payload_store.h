// The payload store: the read-only entries carried inside the program, and their lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace fw {

inline constexpr std::u16string_view PAYLOAD_TYPE_FIRMWARE = u"Firmware";
inline constexpr std::u16string_view PAYLOAD_TYPE_DRIVER = u"Driver";
inline constexpr std::uint32_t FIRMWARE_IMAGE_ID = 101;
inline constexpr std::uint32_t FIRMWARE_DESCRIPTION_ID = 105;
inline constexpr std::uint32_t FLASH_DRIVER_MODULE_ID = 102;
inline constexpr std::uint32_t FLASH_LOCK_MODULE_ID = 106;

// What the build recorded of one entry, so that a damaged program can be told from a sound one.
struct PayloadChecksum {
  std::u16string typeName;  // as filed: "FIRMWARE", "DRIVER"
  std::uint32_t id = 0;
  std::uint32_t length = 0;
  std::uint32_t crc32 = 0;  // CRC-32 (IEEE) of the entry's bytes
  bool operator==(const PayloadChecksum&) const = default;
};

// The entries the program carries, each found by a type name and a numeric id. The store owns
// the bytes: they are read-only and stay valid for the whole run.
class PayloadStore {
 public:
  // An entry as the store hands it out; opaque to callers, null when there is none.
  using Entry = const void*;

  virtual ~PayloadStore() = default;
  // The entry for the type name (compared without regard to case) and id; null when none.
  virtual Entry FindResource(std::u16string_view typeName, std::uint32_t id) const = 0;
  // The entry's length in bytes; 0 for a null entry or one without bytes.
  virtual std::uint32_t SizeofResource(Entry entry) const = 0;
  // The entry's bytes; null when they cannot be had.
  virtual const std::uint8_t* LoadResource(Entry entry) const = 0;
  // The record made when the program was built: one row per entry it carries.
  virtual std::span<const PayloadChecksum> Checksums() const = 0;
};

// One entry of a store held in memory. The bytes belong to whoever built the store.
struct PayloadEntry {
  std::u16string typeName;  // filed in upper case: "FIRMWARE", "DRIVER"
  std::uint32_t id = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};

// A store over entries in memory: the payload embedded in the host program, and tests.
class MemoryPayloadStore final : public PayloadStore {
 public:
  MemoryPayloadStore() = default;
  // The record as the build would make it from these very bytes.
  explicit MemoryPayloadStore(std::vector<PayloadEntry> entries);
  MemoryPayloadStore(std::vector<PayloadEntry> entries, std::vector<PayloadChecksum> checksums)
      : entries_(std::move(entries)), checksums_(std::move(checksums)) {}

  Entry FindResource(std::u16string_view typeName, std::uint32_t id) const override {
    return Find(typeName, id);
  }
  std::uint32_t SizeofResource(Entry entry) const override;
  const std::uint8_t* LoadResource(Entry entry) const override;
  std::span<const PayloadChecksum> Checksums() const override { return checksums_; }

  // The same lookup, typed.
  const PayloadEntry* Find(std::u16string_view typeName, std::uint32_t id) const;
  const std::vector<PayloadEntry>& entries() const { return entries_; }

 private:
  std::vector<PayloadEntry> entries_;
  std::vector<PayloadChecksum> checksums_;
};

// The record row for an entry's bytes.
PayloadChecksum ChecksumOf(const PayloadEntry& entry);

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
