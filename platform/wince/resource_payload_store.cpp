// The payload store over the program's resources, and the record the build made of them.
#include "platform/wince/resource_payload_store.h"

#include <string>

namespace fw::wince {

PayloadStore::Entry ResourcePayloadStore::FindResource(std::u16string_view typeName,
                                                       std::uint32_t id) const {
  const std::wstring type(typeName.begin(), typeName.end());
  // Resource type names compare without regard to case: "Firmware" finds FIRMWARE.
  return ::FindResourceW(module_, MAKEINTRESOURCEW(id), type.c_str());
}

std::uint32_t ResourcePayloadStore::SizeofResource(Entry entry) const {
  if (entry == nullptr) return 0;
  return ::SizeofResource(module_, static_cast<HRSRC>(const_cast<void*>(entry)));
}

const std::uint8_t* ResourcePayloadStore::LoadResource(Entry entry) const {
  if (entry == nullptr) return nullptr;
  const HGLOBAL loaded = ::LoadResource(module_, static_cast<HRSRC>(const_cast<void*>(entry)));
  if (loaded == nullptr) return nullptr;
  // The bytes stay mapped with the program image for the whole run.
  return static_cast<const std::uint8_t*>(::LockResource(loaded));
}

const ResourcePayloadStore& ProgramPayloadStore() {
  static const ResourcePayloadStore store(GetModuleHandleW(nullptr), {
#include "payload_record.inc"
                                                                     });
  return store;
}

}  // namespace fw::wince
