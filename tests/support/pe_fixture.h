// Small Windows program files (PE) made in a test: sections, imports, fixups, resources and a
// COFF symbol table, laid out as a linker would, with where each part landed for damaging it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fw::test {

struct FixtureResource {
  std::string typeName;  // filed under this name, as the resource compiler files "FIRMWARE"; "#N"
                         // files under the number N
  std::uint32_t id;
  std::vector<std::uint8_t> bytes;
};

struct FixtureSection {
  std::string name;
  std::uint32_t characteristics = 0;
  std::vector<std::uint8_t> bytes;  // its raw data
  std::uint32_t virtualSize = 0;    // 0: as many as bytes
};

// A place in one of the given sections (by index), for the entry, fixups and symbols.
struct FixturePlace {
  std::size_t section = 0;
  std::uint32_t offset = 0;
};

struct FixtureImport {
  std::string library;
  std::string name;  // "#N" imports ordinal N
};

struct FixtureSymbol {
  std::string name;
  FixturePlace place;
  bool function = true;  // typed as a function, or a plain global label
};

struct PeFixture {
  std::uint16_t machine = 0x1C0;  // ARM
  std::uint16_t subsystem = 9;    // Windows CE GUI
  bool pe32Plus = false;
  std::uint32_t imageBase = 0x10000;
  bool relocationsStripped = false;
  std::vector<FixtureSection> sections;  // from RVA 0x1000 in order, each on pages of its own
  FixturePlace entry;
  std::vector<FixtureImport> imports;      // in an .idata section after the given ones
  std::vector<FixturePlace> fixups;        // 32-bit words, in a .reloc section after that
  std::vector<FixtureResource> resources;  // in a last .rsrc section
  std::vector<FixtureSymbol> symbols;      // a COFF symbol table past the sections' bytes

  // An ARM Windows CE program: .text (read, execute) with the entry, .data (read, write) with
  // two words, one of them fixed up, .rdata (read), the imports given, and the resources given.
  static PeFixture CeProgram(std::vector<FixtureImport> imports);
};

struct BuiltPe {
  std::vector<std::uint8_t> bytes;
  // Of every section, the made ones (.idata, .reloc, .rsrc, those there are) after the given.
  std::vector<std::uint32_t> rvas;
  std::vector<std::size_t> rawOffsets;
  std::size_t optionalHeader = 0;  // file offsets
  std::size_t sectionTable = 0;

  std::size_t DataDirectory(std::size_t index) const;
  std::size_t SectionHeader(std::size_t index) const { return sectionTable + 40 * index; }
  // Writes a little-endian value of width bytes at offset.
  void Put(std::size_t offset, std::uint32_t value, std::size_t width = 4);
  bool pe32Plus = false;
};

BuiltPe BuildPe(const PeFixture& fixture);

// A PE32 program for i386 with only the given resources, the file ending where they do.
// Resources of one type must be given one after another.
std::vector<std::uint8_t> MakePeFixture(const std::vector<FixtureResource>& resources);

}  // namespace fw::test
