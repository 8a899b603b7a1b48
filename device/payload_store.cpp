// Payload lookup in its three steps, and the store over entries in memory.
#include "device/payload_store.h"

#include "platform/crc32.h"
#include "platform/wide_text.h"

namespace fw {

bool operator==(const PayloadChecksum& a, const PayloadChecksum& b) {
  return a.typeName == b.typeName && a.id == b.id && a.length == b.length && a.crc32 == b.crc32;
}

MemoryPayloadStore::MemoryPayloadStore(const std::vector<PayloadEntry>& held) : entries_(held) {
  for (size_t i = 0; i < entries_.size(); ++i) checksums_.push_back(ChecksumOf(entries_[i]));
}

const PayloadEntry* MemoryPayloadStore::Find(TextView typeName, uint32_t id) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const PayloadEntry& entry = entries_[i];
    if (entry.id == id && EqualsIgnoreCase(entry.typeName, typeName)) return &entry;
  }
  return NULL;
}

uint32_t MemoryPayloadStore::SizeofResource(Entry entry) const {
  return entry != NULL ? static_cast<const PayloadEntry*>(entry)->size : 0;
}

const uint8_t* MemoryPayloadStore::LoadResource(Entry entry) const {
  return entry != NULL ? static_cast<const PayloadEntry*>(entry)->data : NULL;
}

const PayloadChecksum* MemoryPayloadStore::Checksums(size_t* count) const {
  *count = checksums_.size();
  return checksums_.empty() ? NULL : &checksums_[0];
}

PayloadChecksum ChecksumOf(const PayloadEntry& entry) {
  PayloadChecksum row = {entry.typeName, entry.id, entry.size,
                         entry.data != NULL ? Crc32(entry.data, entry.size) : 0};
  return row;
}

bool LoadPayloadEntry(Platform& platform, const PayloadStore& store, TextView typeName, uint32_t id,
                      PayloadBytes* bytes) {
  const PayloadStore::Entry entry = store.FindResource(typeName, id);
  if (entry == NULL) {
    platform.ConsolePrint(FW_TEXT("FindResource failed\n"));
    return false;
  }
  const uint32_t length = store.SizeofResource(entry);
  if (length == 0) {
    platform.ConsolePrint(FW_TEXT("SizeofResource failed\n"));
    return false;
  }
  const uint8_t* data = store.LoadResource(entry);
  if (data == NULL) {
    platform.ConsolePrint(FW_TEXT("LoadResource failed\n"));
    return false;
  }
  bytes->data = data;
  bytes->length = length;
  return true;
}

}  // namespace fw
