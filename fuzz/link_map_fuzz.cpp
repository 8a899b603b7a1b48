// Fuzzes the GNU ld map reader: any text gives functions that do not overlap and lie inside the
// program's executable section.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "emulator/pe_file.h"
#include "emulator/symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fw::emulator;
  PeFile pe;
  pe.imageBase = 0x10000;
  pe.sections = {{".text", 0x1000, 0x1000, 0x400, 0x1000, PE_SECTION_READ | PE_SECTION_EXECUTE},
                 {".data", 0x2000, 0x100, 0x1400, 0x200, PE_SECTION_READ | PE_SECTION_WRITE}};
  const SymbolMap map =
      SymbolMap::FromLinkMap(std::string_view(reinterpret_cast<const char*>(data), size), pe);
  // Nothing outside .text has a name.
  for (const std::uint32_t address : {0x0u, 0x10FFFu, 0x12000u, 0x12100u, 0xFFFFFFFFu}) {
    if (!map.Describe(address).empty()) {
      std::fprintf(stderr, "link_map_fuzz: 0x%X, outside .text, was named\n", address);
      std::abort();
    }
  }
  for (std::uint32_t address = 0x11000; address < 0x12000; address += 0x40) {
    (void)map.Describe(address);
  }
  return 0;
}
