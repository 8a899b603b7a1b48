// Fuzzes the loader over outside program files: reading, the CE check, the resources, the
// symbol table and the load itself give a value or an error, read nothing past the file, and map
// only what the image's checked layout allows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "emulator/guest_memory.h"
#include "emulator/pe_file.h"
#include "emulator/pe_resources.h"
#include "emulator/program_loader.h"
#include "emulator/symbols.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "program_loader_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fw::emulator;
  // Exactly sized on the heap: a read past the file's last byte is an ASan report.
  const std::unique_ptr<std::uint8_t[]> copy = std::make_unique<std::uint8_t[]>(size);
  if (size != 0) std::memcpy(copy.get(), data, size);
  const std::span<const std::uint8_t> file(copy.get(), size);

  const fw::Expected<PeFile> pe = ReadPeFile(file);
  if (!pe) return 0;
  (void)CheckCeProgram(*pe, {{"storeapi_standin.dll"}});
  if (const auto resources = ReadPeResources(file, *pe)) {
    for (const PeResource& resource : resources->entries) {
      if (!resource.bytes.empty() &&
          (resource.bytes.data() < file.data() ||
           resource.bytes.data() + resource.bytes.size() > file.data() + file.size())) {
        Fail("a resource's bytes lie outside the file");
      }
    }
  }
  const SymbolMap symbols = SymbolMap::FromCoffTable(file, *pe);
  (void)symbols.Describe(pe->imageBase + pe->entryRva);

  // Half the inputs find their base taken, so that the move and its fixups are fuzzed too.
  GuestMemory memory;
  if ((pe->characteristics & 0x8000) != 0 &&
      !memory.Map("taken", pe->imageBase & ~(PAGE_SIZE - 1), PAGE_SIZE, ACCESS_READ)) {
    return 0;
  }
  const fw::Expected<LoadedProgram> program = LoadProgram(file, *pe, memory);
  if (!program) return 0;
  if (program->size > MAX_IMAGE_SIZE || program->base < LOWEST_IMAGE_BASE ||
      std::uint64_t{program->base} + program->size > 0x100000000ull) {
    Fail("the image lies where the loader should have refused it");
  }
  for (const ImportSlot& slot : program->imports) {
    if (memory.Load(slot.address, 4) == nullptr) Fail("an import slot lies outside the image");
  }
  return 0;
}
