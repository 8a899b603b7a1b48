// The payload store over the program's own resources (types FIRMWARE and DRIVER).
#pragma once

#include <windows.h>

#include <span>
#include <vector>

#include "target/payload_store.h"

namespace fw::wince {

class ResourcePayloadStore final : public PayloadStore {
 public:
  // module: the program whose resources hold the payload; checksums: the build's record.
  ResourcePayloadStore(HMODULE module, std::vector<PayloadChecksum> checksums)
      : module_(module), checksums_(std::move(checksums)) {}

  // FindResourceW, SizeofResource, LoadResource with LockResource: the real calls, so a failure
  // is the core library's own.
  Entry FindResource(std::u16string_view typeName, std::uint32_t id) const override;
  std::uint32_t SizeofResource(Entry entry) const override;
  const std::uint8_t* LoadResource(Entry entry) const override;
  std::span<const PayloadChecksum> Checksums() const override { return checksums_; }

 private:
  HMODULE module_;
  std::vector<PayloadChecksum> checksums_;
};

// The store over the running program's resources, with the record it was built with.
const ResourcePayloadStore& ProgramPayloadStore();

}  // namespace fw::wince
