// The payload store: the read-only entries carried inside the program, and their lookup.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace fw {

const WideChar PAYLOAD_TYPE_FIRMWARE[] = FW_TEXT("Firmware");
const WideChar PAYLOAD_TYPE_DRIVER[] = FW_TEXT("Driver");
const uint32_t FIRMWARE_IMAGE_ID = 101;
const uint32_t FIRMWARE_DESCRIPTION_ID = 105;
const uint32_t FLASH_DRIVER_MODULE_ID = 102;
const uint32_t FLASH_LOCK_MODULE_ID = 106;

// What the build recorded of one entry, so that a damaged program can be told from a sound one.
struct PayloadChecksum {
  WideString typeName;  // as filed: "FIRMWARE", "DRIVER"
  uint32_t id;
  uint32_t length;
  uint32_t crc32;  // CRC-32 (IEEE) of the entry's bytes
};
bool operator==(const PayloadChecksum& a, const PayloadChecksum& b);

// The entries the program carries, each found by a type name and a numeric id. The store owns
// the bytes: they are read-only and stay valid for the whole run.
class PayloadStore {
 public:
  // An entry as the store hands it out; opaque to callers, null when there is none.
  typedef const void* Entry;

  virtual ~PayloadStore() {}  // NOLINT(modernize-use-equals-default): C++03
  // The entry for the type name (compared without regard to case) and id; null when none.
  virtual Entry FindResource(TextView typeName, uint32_t id) const = 0;
  // The entry's length in bytes; 0 for a null entry or one without bytes.
  virtual uint32_t SizeofResource(Entry entry) const = 0;
  // The entry's bytes; null when they cannot be had.
  virtual const uint8_t* LoadResource(Entry entry) const = 0;
  // The record made when the program was built: one row per entry it carries, *count of them.
  virtual const PayloadChecksum* Checksums(size_t* count) const = 0;
};

// One entry of a store held in memory. The bytes belong to whoever built the store.
struct PayloadEntry {
  WideString typeName;  // filed in upper case: "FIRMWARE", "DRIVER"
  uint32_t id;
  const uint8_t* data;
  uint32_t size;
};

// A store over entries in memory: the payload embedded in the host program, and tests.
class MemoryPayloadStore FW_FINAL : public PayloadStore {
 public:
  MemoryPayloadStore() {}  // NOLINT(modernize-use-equals-default): C++03
  // The record as the build would make it from these very bytes.
  explicit MemoryPayloadStore(const std::vector<PayloadEntry>& held);
  MemoryPayloadStore(const std::vector<PayloadEntry>& held,
                     const std::vector<PayloadChecksum>& record)
      : entries_(held), checksums_(record) {}

  Entry FindResource(TextView typeName, uint32_t id) const FW_OVERRIDE {
    return Find(typeName, id);
  }
  uint32_t SizeofResource(Entry entry) const FW_OVERRIDE;
  const uint8_t* LoadResource(Entry entry) const FW_OVERRIDE;
  const PayloadChecksum* Checksums(size_t* count) const FW_OVERRIDE;

  // The same lookup, typed.
  const PayloadEntry* Find(TextView typeName, uint32_t id) const;
  const std::vector<PayloadEntry>& entries() const { return entries_; }

 private:
  std::vector<PayloadEntry> entries_;
  std::vector<PayloadChecksum> checksums_;
};

// The record row for an entry's bytes.
PayloadChecksum ChecksumOf(const PayloadEntry& entry);

// A located entry: its bytes stay valid for the whole run; length is never 0.
struct PayloadBytes {
  const uint8_t* data;
  uint32_t length;
};

// Finds, sizes and loads an entry into *bytes; on failure prints the failing step's message and
// answers false.
FW_NODISCARD bool LoadPayloadEntry(Platform& platform, const PayloadStore& store, TextView typeName,
                                   uint32_t id, PayloadBytes* bytes);

}  // namespace fw
