// Fuzzes the program-file resource reader that inspect and the emulator share: any bytes give
// resources whose bytes lie inside the file, or an error; nothing past the file's last byte is
// read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "emulator/pe_resources.h"
#include "tools/program_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly sized on the heap: a read past the file's last byte is an ASan report.
  const std::unique_ptr<std::uint8_t[]> file = std::make_unique<std::uint8_t[]>(size);
  if (size != 0) std::memcpy(file.get(), data, size);
  const std::span<const std::uint8_t> bytes(file.get(), size);
  const auto resources = fw::emulator::ReadPeResources(bytes);
  if (!resources) return 0;
  for (const fw::emulator::PeResource& resource : resources->entries) {
    if (!resource.bytes.empty() &&
        (resource.bytes.data() < bytes.data() ||
         resource.bytes.data() + resource.bytes.size() > bytes.data() + bytes.size())) {
      std::fprintf(stderr, "pe_resources_fuzz: a resource's bytes lie outside the file\n");
      std::abort();
    }
    (void)resources->TypeOf(resource).Text();
    // The record resource's parser meets the same outside bytes.
    (void)fw::tools::ParseRecordText(resource.bytes);
  }
  return 0;
}
