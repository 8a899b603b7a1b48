// Payload lookup in its three steps.
#include "target/payload_store.h"

#include "platform/text.h"

namespace fw {

const PayloadEntry* PayloadStore::FindResource(std::u16string_view typeName,
                                               std::uint32_t id) const {
  for (const auto& entry : entries_) {
    if (entry.id == id && EqualsIgnoreCase(entry.typeName, typeName)) return &entry;
  }
  return nullptr;
}

std::uint32_t PayloadStore::SizeofResource(const PayloadEntry* entry) {
  return entry != nullptr ? entry->size : 0;
}

const std::uint8_t* PayloadStore::LoadResource(const PayloadEntry* entry) {
  return entry != nullptr ? entry->data : nullptr;
}

std::optional<PayloadBytes> LoadPayloadEntry(Platform& platform, const PayloadStore& store,
                                             std::u16string_view typeName, std::uint32_t id) {
  const PayloadEntry* entry = store.FindResource(typeName, id);
  if (entry == nullptr) {
    platform.ConsolePrint(std::u16string_view(u"FindResource failed\n"));
    return std::nullopt;
  }
  const std::uint32_t length = PayloadStore::SizeofResource(entry);
  if (length == 0) {
    platform.ConsolePrint(std::u16string_view(u"SizeofResource failed\n"));
    return std::nullopt;
  }
  const std::uint8_t* data = PayloadStore::LoadResource(entry);
  if (data == nullptr) {
    platform.ConsolePrint(std::u16string_view(u"LoadResource failed\n"));
    return std::nullopt;
  }
  return PayloadBytes{data, length};
}

}  // namespace fw
