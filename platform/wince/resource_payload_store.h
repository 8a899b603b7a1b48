// The payload store over the program's own resources (types FIRMWARE and DRIVER).
#pragma once

#include "device/payload_store.h"
#include "platform/wince/windows_names.h"

namespace fw {
namespace wince {

class ResourcePayloadStore FW_FINAL : public PayloadStore {
 public:
  // module: the program whose resources hold the payload; checksums: the build's record, count
  // rows of it, which must outlive the store.
  ResourcePayloadStore(HMODULE module, const PayloadChecksum* checksums, size_t count)
      : module_(module), checksums_(checksums), count_(count) {}

  // FindResourceW, SizeofResource, LoadResource with LockResource: the real calls, so a failure
  // is the core library's own.
  Entry FindResource(TextView typeName, uint32_t id) const FW_OVERRIDE;
  uint32_t SizeofResource(Entry entry) const FW_OVERRIDE;
  const uint8_t* LoadResource(Entry entry) const FW_OVERRIDE;
  const PayloadChecksum* Checksums(size_t* count) const FW_OVERRIDE {
    *count = count_;
    return checksums_;
  }

 private:
  HMODULE module_;
  const PayloadChecksum* checksums_;
  size_t count_;
};

// The store over the resources of the program that module names (WinMain's instance: the
// device's FindResource takes no NULL module), with the record the program was built with.
ResourcePayloadStore ProgramPayloadStore(HMODULE module);

}  // namespace wince
}  // namespace fw
