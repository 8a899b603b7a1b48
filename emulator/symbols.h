// The program's own function names, for naming a guest address in a trace or a fault.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/pe_file.h"
#include "platform/host/expected.h"

namespace fw::emulator {

// The link map is a build's text file beside the program; one this large is no map of ours.
constexpr std::size_t MAX_LINK_MAP_BYTES = 64u << 20;

class SymbolMap {
 public:
  SymbolMap() = default;

  // The functions of pe's executable sections in its COFF symbol table (an unstripped build);
  // none when it has no table or the table lies outside the file.
  static SymbolMap FromCoffTable(std::span<const std::uint8_t> file, const PeFile& pe);
  // The functions a GNU ld map (written with --no-demangle) places in pe's executable sections.
  static SymbolMap FromLinkMap(std::string_view text, const PeFile& pe);

  // Addresses are asked for as the image was loaded: at base rather than its preferred base.
  void SetLoadedBase(std::uint32_t base) { base_ = base; }

  // "name+0xOFF" for the function holding address, its name demangled; empty when no function
  // of the program holds it.
  std::string Describe(std::uint32_t address) const;
  bool empty() const { return functions_.empty(); }
  std::size_t size() const { return functions_.size(); }

 private:
  struct Function {
    std::uint32_t start;  // RVAs
    std::uint32_t end;
    std::string name;  // as linked, mangled
  };
  struct Candidate {
    std::uint32_t start;  // an RVA inside an executable section
    std::uint32_t rank;   // of those at one address, the lowest is kept
    std::string name;     // empty: only the end of the one before
  };
  // Keeps one candidate per address and gives each the room up to the next or its section's end.
  static SymbolMap Build(std::vector<Candidate> candidates, const PeFile& pe);

  std::vector<Function> functions_;  // sorted by start, not overlapping
  std::uint32_t base_ = 0;
};

// The program's symbols: from its own COFF symbol table when it has one, else from the link map
// beside it (program with its ".exe" replaced by ".map"), loaded at the program's preferred base.
// An empty map when it has neither; an error naming the map when one is there but cannot be
// read (not a regular file, larger than MAX_LINK_MAP_BYTES).
Expected<SymbolMap> ReadSymbolMap(const std::filesystem::path& program,
                                  std::span<const std::uint8_t> file, const PeFile& pe);

}  // namespace fw::emulator
