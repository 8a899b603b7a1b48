// Payload lookup in its three steps, and the store over entries in memory.
#include "target/payload_store.h"

#include "platform/crc32.h"
#include "platform/wide_text.h"

namespace fw {

MemoryPayloadStore::MemoryPayloadStore(std::vector<PayloadEntry> entries)
    : entries_(std::move(entries)) {
  for (const PayloadEntry& entry : entries_) checksums_.push_back(ChecksumOf(entry));
}

const PayloadEntry* MemoryPayloadStore::Find(std::u16string_view typeName,
                                             std::uint32_t id) const {
  for (const auto& entry : entries_) {
    if (entry.id == id && EqualsIgnoreCase(entry.typeName, typeName)) return &entry;
  }
  return nullptr;
}

std::uint32_t MemoryPayloadStore::SizeofResource(Entry entry) const {
  return entry != nullptr ? static_cast<const PayloadEntry*>(entry)->size : 0;
}

const std::uint8_t* MemoryPayloadStore::LoadResource(Entry entry) const {
  return entry != nullptr ? static_cast<const PayloadEntry*>(entry)->data : nullptr;
}

PayloadChecksum ChecksumOf(const PayloadEntry& entry) {
  return PayloadChecksum{entry.typeName, entry.id, entry.size,
                         entry.data != nullptr ? Crc32(entry.data, entry.size) : 0};
}

std::optional<PayloadBytes> LoadPayloadEntry(Platform& platform, const PayloadStore& store,
                                             std::u16string_view typeName, std::uint32_t id) {
  const PayloadStore::Entry entry = store.FindResource(typeName, id);
  if (entry == nullptr) {
    platform.ConsolePrint(std::u16string_view(u"FindResource failed\n"));
    return std::nullopt;
  }
  const std::uint32_t length = store.SizeofResource(entry);
  if (length == 0) {
    platform.ConsolePrint(std::u16string_view(u"SizeofResource failed\n"));
    return std::nullopt;
  }
  const std::uint8_t* data = store.LoadResource(entry);
  if (data == nullptr) {
    platform.ConsolePrint(std::u16string_view(u"LoadResource failed\n"));
    return std::nullopt;
  }
  return PayloadBytes{data, length};
}

}  // namespace fw
