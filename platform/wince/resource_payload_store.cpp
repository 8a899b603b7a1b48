// The payload store over the program's resources, and the record the build made of them.
#include "platform/wince/resource_payload_store.h"

#include <string>

#include "platform/resource_name.h"
#include "platform/wince/ce_api.h"

namespace fw {
namespace wince {
namespace {

// The build's record of the entries it put into the resources, one row each.
const PayloadChecksum PAYLOAD_RECORD[] = {
#include "payload_record.inc"
};
const size_t PAYLOAD_RECORD_ROWS = sizeof PAYLOAD_RECORD / sizeof PAYLOAD_RECORD[0];

}  // namespace

PayloadStore::Entry ResourcePayloadStore::FindResource(TextView typeName, uint32_t id) const {
  // No CE page promises that FindResource compares names without regard to case.
  const WideString filed = FiledResourceName(typeName);
  return ::FindResourceW(module_, MAKEINTRESOURCEW(id), filed.c_str());
}

uint32_t ResourcePayloadStore::SizeofResource(Entry entry) const {
  if (entry == NULL) return 0;
  return ::SizeofResource(module_, static_cast<HRSRC>(const_cast<void*>(entry)));
}

const uint8_t* ResourcePayloadStore::LoadResource(Entry entry) const {
  if (entry == NULL) return NULL;
  const HGLOBAL loaded = ::LoadResource(module_, static_cast<HRSRC>(const_cast<void*>(entry)));
  if (loaded == NULL) return NULL;
  // The bytes stay mapped with the program image for the whole run.
  return static_cast<const uint8_t*>(LockResource(loaded));
}

ResourcePayloadStore ProgramPayloadStore(HMODULE module) {
  return ResourcePayloadStore(module, PAYLOAD_RECORD, PAYLOAD_RECORD_ROWS);
}

}  // namespace wince
}  // namespace fw
