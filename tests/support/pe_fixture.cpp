// Lays out the headers, the section table, the import, fixup and resource sections and the
// symbol table by hand.
#include "tests/support/pe_fixture.h"

#include <algorithm>
#include <map>

namespace fw::test {
namespace {

constexpr std::uint32_t FILE_ALIGNMENT = 0x200;
constexpr std::uint32_t SECTION_ALIGNMENT = 0x1000;
constexpr std::uint32_t HIGH_BIT = 0x80000000u;
constexpr std::size_t PE_AT = 0x40;
constexpr std::size_t COFF = PE_AT + 4;
constexpr std::size_t OPTIONAL = COFF + 20;

std::uint32_t Align(std::size_t value, std::uint32_t to) {
  return static_cast<std::uint32_t>((value + to - 1) / to * to);
}

void Put(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, std::size_t width) {
  if (out.size() < at + width) out.resize(at + width);
  for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  const std::size_t at = out.size();
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  return at;
}

// A directory header with count entries by id (named: by name) and room for the entries.
std::size_t Directory(std::vector<std::uint8_t>& rsrc, std::size_t named, std::size_t numbered) {
  const std::size_t at = rsrc.size();
  rsrc.resize(at + 16 + 8 * (named + numbered), 0);
  Put(rsrc, at + 12, static_cast<std::uint32_t>(named), 2);
  Put(rsrc, at + 14, static_cast<std::uint32_t>(numbered), 2);
  return at;
}

// A three-level resource directory (type by name, id, one language) and the data, at rva.
std::vector<std::uint8_t> ResourceSection(const std::vector<FixtureResource>& resources,
                                          std::uint32_t rva) {
  // The types in order of first appearance, each with the indices of its resources.
  std::vector<std::pair<std::string, std::vector<std::size_t>>> types;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    if (types.empty() || types.back().first != resources[i].typeName) {
      types.push_back({resources[i].typeName, {}});
    }
    types.back().second.push_back(i);
  }
  // "#N" files under the number N, as the resource compiler does.
  const auto numbered = [](const std::string& type) { return type.starts_with('#'); };
  const auto numberedCount = static_cast<std::size_t>(std::count_if(
      types.begin(), types.end(), [&](const auto& type) { return numbered(type.first); }));
  std::vector<std::uint8_t> rsrc;
  const std::size_t root = Directory(rsrc, types.size() - numberedCount, numberedCount);
  std::vector<std::size_t> dataEntries(resources.size());
  for (std::size_t t = 0; t < types.size(); ++t) {
    const std::size_t typeDir = Directory(rsrc, 0, types[t].second.size());
    Put(rsrc, root + 16 + t * 8 + 4, HIGH_BIT | static_cast<std::uint32_t>(typeDir), 4);
    for (std::size_t k = 0; k < types[t].second.size(); ++k) {
      const std::size_t index = types[t].second[k];
      const std::size_t languageDir = Directory(rsrc, 0, 1);
      Put(rsrc, typeDir + 16 + k * 8, resources[index].id, 4);
      Put(rsrc, typeDir + 16 + k * 8 + 4, HIGH_BIT | static_cast<std::uint32_t>(languageDir), 4);
      Put(rsrc, languageDir + 16, 0x409, 4);
      dataEntries[index] = rsrc.size();
      Put(rsrc, languageDir + 16 + 4, static_cast<std::uint32_t>(rsrc.size()), 4);
      rsrc.resize(rsrc.size() + 16, 0);
    }
  }
  for (std::size_t t = 0; t < types.size(); ++t) {
    if (numbered(types[t].first)) {
      Put(rsrc, root + 16 + t * 8, static_cast<std::uint32_t>(std::stoul(types[t].first.substr(1))),
          4);
      continue;
    }
    const std::size_t name = rsrc.size();
    Put(rsrc, root + 16 + t * 8, HIGH_BIT | static_cast<std::uint32_t>(name), 4);
    Put(rsrc, name, static_cast<std::uint32_t>(types[t].first.size()), 2);
    for (std::size_t c = 0; c < types[t].first.size(); ++c) {
      Put(rsrc, name + 2 + 2 * c, static_cast<unsigned char>(types[t].first[c]), 2);
    }
  }
  for (std::size_t i = 0; i < resources.size(); ++i) {
    rsrc.resize((rsrc.size() + 3) & ~std::size_t{3}, 0);
    Put(rsrc, dataEntries[i], rva + static_cast<std::uint32_t>(rsrc.size()), 4);
    Put(rsrc, dataEntries[i] + 4, static_cast<std::uint32_t>(resources[i].bytes.size()), 4);
    rsrc.insert(rsrc.end(), resources[i].bytes.begin(), resources[i].bytes.end());
  }
  return rsrc;
}

// Descriptors, then each library's lookup and address tables, the hint/name entries and the
// library names, as a linker lays them out.
std::vector<std::uint8_t> ImportSection(const std::vector<FixtureImport>& imports,
                                        std::uint32_t rva, std::uint32_t* descriptorsSize) {
  std::vector<std::pair<std::string, std::vector<std::string>>> libraries;
  for (const FixtureImport& import : imports) {
    auto it = std::find_if(libraries.begin(), libraries.end(),
                           [&](const auto& library) { return library.first == import.library; });
    if (it == libraries.end()) it = libraries.insert(libraries.end(), {import.library, {}});
    it->second.push_back(import.name);
  }
  *descriptorsSize = static_cast<std::uint32_t>((libraries.size() + 1) * 20);
  std::vector<std::uint8_t> idata(*descriptorsSize, 0);
  for (std::size_t l = 0; l < libraries.size(); ++l) {
    const std::vector<std::string>& names = libraries[l].second;
    const std::size_t lookup = idata.size();
    const std::size_t slots = lookup + 4 * (names.size() + 1);
    idata.resize(slots + 4 * (names.size() + 1), 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::uint32_t thunk = 0;
      if (names[i].starts_with('#')) {
        thunk = HIGH_BIT | static_cast<std::uint32_t>(std::stoul(names[i].substr(1)));
      } else {
        idata.resize(Align(idata.size(), 2), 0);
        thunk = rva + static_cast<std::uint32_t>(idata.size());
        Put(idata, idata.size(), static_cast<std::uint32_t>(i), 2);  // the hint
        PutText(idata, names[i]);
      }
      Put(idata, lookup + 4 * i, thunk, 4);
      Put(idata, slots + 4 * i, thunk, 4);
    }
    const std::size_t name = PutText(idata, libraries[l].first);
    Put(idata, l * 20, rva + static_cast<std::uint32_t>(lookup), 4);
    Put(idata, l * 20 + 12, rva + static_cast<std::uint32_t>(name), 4);
    Put(idata, l * 20 + 16, rva + static_cast<std::uint32_t>(slots), 4);
  }
  return idata;
}

// One block per page of 16-bit entries (type 3, a 32-bit word), each block a multiple of 4.
std::vector<std::uint8_t> RelocationSection(std::vector<std::uint32_t> rvas) {
  std::sort(rvas.begin(), rvas.end());
  std::map<std::uint32_t, std::vector<std::uint32_t>> pages;
  for (const std::uint32_t rva : rvas) pages[rva & ~0xFFFu].push_back(rva & 0xFFF);
  std::vector<std::uint8_t> reloc;
  for (const auto& [page, offsets] : pages) {
    const std::size_t at = reloc.size();
    const std::size_t entries = offsets.size() + offsets.size() % 2;
    Put(reloc, at, page, 4);
    Put(reloc, at + 4, static_cast<std::uint32_t>(8 + 2 * entries), 4);
    for (std::size_t i = 0; i < entries; ++i) {
      Put(reloc, at + 8 + 2 * i, i < offsets.size() ? (3u << 12) | offsets[i] : 0, 2);
    }
  }
  return reloc;
}

}  // namespace

std::size_t BuiltPe::DataDirectory(std::size_t index) const {
  return optionalHeader + (pe32Plus ? 112 : 96) + 8 * index;
}

void BuiltPe::Put(std::size_t offset, std::uint32_t value, std::size_t width) {
  test::Put(bytes, offset, value, width);
}

PeFixture PeFixture::CeProgram(std::vector<FixtureImport> imports) {
  PeFixture fixture;
  std::vector<std::uint8_t> code;
  for (int i = 0; i < 16; ++i) Put(code, code.size(), 0xE12FFF1Eu, 4);  // bx lr
  // The raw data runs past the virtual size: the loader copies only what the image holds.
  std::vector<std::uint8_t> rdata(FILE_ALIGNMENT, 0xAA);
  fixture.sections = {
      {".text", 0x60000020, code, 0},
      {".data", 0xC0000040, {}, 0x1800},
      {".rdata", 0x40000040, rdata, 0x100},
  };
  // The first word of .data holds the address of .text, as linked; the second is no address.
  Put(fixture.sections[1].bytes, 0, fixture.imageBase + 0x1000, 4);
  Put(fixture.sections[1].bytes, 4, 0x12345678, 4);
  fixture.fixups = {{1, 0}};
  fixture.imports = std::move(imports);
  return fixture;
}

BuiltPe BuildPe(const PeFixture& fixture) {
  std::vector<FixtureSection> sections = fixture.sections;
  std::vector<std::uint32_t> rvas;
  std::uint32_t next = SECTION_ALIGNMENT;
  const auto place = [&](std::size_t index) {
    rvas.push_back(next);
    const FixtureSection& section = sections[index];
    const std::size_t size = section.virtualSize != 0 ? section.virtualSize : section.bytes.size();
    next += Align(std::max<std::size_t>(size, 1), SECTION_ALIGNMENT);
  };
  for (std::size_t i = 0; i < sections.size(); ++i) place(i);
  std::uint32_t descriptorsSize = 0;
  std::size_t idataIndex = SIZE_MAX;
  if (!fixture.imports.empty()) {
    idataIndex = sections.size();
    sections.push_back(
        {".idata", 0xC0000040, ImportSection(fixture.imports, next, &descriptorsSize), 0});
    place(idataIndex);
  }
  std::size_t relocIndex = SIZE_MAX;
  if (!fixture.fixups.empty()) {
    std::vector<std::uint32_t> fixups;
    for (const FixturePlace& fixup : fixture.fixups) {
      fixups.push_back(rvas[fixup.section] + fixup.offset);
    }
    relocIndex = sections.size();
    sections.push_back({".reloc", 0x42000040, RelocationSection(fixups), 0});
    place(relocIndex);
  }
  std::size_t rsrcIndex = SIZE_MAX;
  if (!fixture.resources.empty()) {
    rsrcIndex = sections.size();
    sections.push_back({".rsrc", 0xC0000040, ResourceSection(fixture.resources, next), 0});
    place(rsrcIndex);
  }

  BuiltPe built;
  built.pe32Plus = fixture.pe32Plus;
  built.rvas = rvas;
  built.optionalHeader = OPTIONAL;
  const std::size_t optionalSize = fixture.pe32Plus ? 240 : 224;
  built.sectionTable = OPTIONAL + optionalSize;
  const std::uint32_t headersSize =
      Align(built.sectionTable + 40 * sections.size(), FILE_ALIGNMENT);
  std::vector<std::uint8_t>& file = built.bytes;
  file.assign(headersSize, 0);
  Put(file, 0, 0x5A4D, 2);  // "MZ"
  Put(file, 0x3C, PE_AT, 4);
  Put(file, PE_AT, 0x00004550, 4);  // "PE\0\0"
  Put(file, COFF, fixture.machine, 2);
  Put(file, COFF + 2, static_cast<std::uint32_t>(sections.size()), 2);
  Put(file, COFF + 16, static_cast<std::uint32_t>(optionalSize), 2);
  Put(file, COFF + 18, 0x0102u | (fixture.relocationsStripped ? 1u : 0u), 2);
  const std::uint32_t entry =
      fixture.sections.empty() ? 0 : rvas[fixture.entry.section] + fixture.entry.offset;
  Put(file, OPTIONAL, fixture.pe32Plus ? 0x20B : 0x10B, 2);
  Put(file, OPTIONAL + 16, entry, 4);
  Put(file, OPTIONAL + (fixture.pe32Plus ? 24 : 28), fixture.imageBase, 4);
  Put(file, OPTIONAL + 32, SECTION_ALIGNMENT, 4);
  Put(file, OPTIONAL + 36, FILE_ALIGNMENT, 4);
  Put(file, OPTIONAL + 56, next, 4);  // SizeOfImage
  Put(file, OPTIONAL + 60, headersSize, 4);
  Put(file, OPTIONAL + 68, fixture.subsystem, 2);
  Put(file, OPTIONAL + 72, 0x200000, 4);                          // stack reserve
  Put(file, OPTIONAL + (fixture.pe32Plus ? 80 : 76), 0x1000, 4);  // stack commit
  Put(file, OPTIONAL + (fixture.pe32Plus ? 108 : 92), 16, 4);     // data directories
  if (idataIndex != SIZE_MAX) {
    built.Put(built.DataDirectory(1), rvas[idataIndex]);
    built.Put(built.DataDirectory(1) + 4, descriptorsSize);
  }
  if (rsrcIndex != SIZE_MAX) {
    built.Put(built.DataDirectory(2), rvas[rsrcIndex]);
    built.Put(built.DataDirectory(2) + 4,
              static_cast<std::uint32_t>(sections[rsrcIndex].bytes.size()));
  }
  if (relocIndex != SIZE_MAX) {
    built.Put(built.DataDirectory(5), rvas[relocIndex]);
    built.Put(built.DataDirectory(5) + 4,
              static_cast<std::uint32_t>(sections[relocIndex].bytes.size()));
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const FixtureSection& section = sections[i];
    const std::size_t header = built.SectionHeader(i);
    for (std::size_t c = 0; c < section.name.size() && c < 8; ++c) {
      file[header + c] = static_cast<std::uint8_t>(section.name[c]);
    }
    const std::size_t virtualSize =
        section.virtualSize != 0 ? section.virtualSize : section.bytes.size();
    const std::uint32_t rawSize = Align(section.bytes.size(), FILE_ALIGNMENT);
    Put(file, header + 8, static_cast<std::uint32_t>(virtualSize), 4);
    Put(file, header + 12, rvas[i], 4);
    Put(file, header + 16, rawSize, 4);
    Put(file, header + 20, rawSize != 0 ? static_cast<std::uint32_t>(file.size()) : 0, 4);
    Put(file, header + 36, section.characteristics, 4);
    built.rawOffsets.push_back(file.size());
    file.insert(file.end(), section.bytes.begin(), section.bytes.end());
    file.resize(file.size() + (rawSize - section.bytes.size()), 0);
  }

  if (!fixture.symbols.empty()) {
    Put(file, COFF + 8, static_cast<std::uint32_t>(file.size()), 4);
    Put(file, COFF + 12, static_cast<std::uint32_t>(fixture.symbols.size()), 4);
    std::vector<std::uint8_t> strings(4, 0);
    for (const FixtureSymbol& symbol : fixture.symbols) {
      const std::size_t at = file.size();
      file.resize(at + 18, 0);
      if (symbol.name.size() <= 8) {
        std::copy(symbol.name.begin(), symbol.name.end(), file.begin() + static_cast<long>(at));
      } else {
        Put(file, at + 4, static_cast<std::uint32_t>(PutText(strings, symbol.name)), 4);
      }
      Put(file, at + 8, symbol.place.offset, 4);
      Put(file, at + 12, static_cast<std::uint32_t>(symbol.place.section + 1), 2);
      Put(file, at + 14, symbol.function ? 0x20 : 0, 2);
      file[at + 16] = 2;  // external
    }
    Put(strings, 0, static_cast<std::uint32_t>(strings.size()), 4);
    file.insert(file.end(), strings.begin(), strings.end());
  }
  return built;
}

std::vector<std::uint8_t> MakePeFixture(const std::vector<FixtureResource>& resources) {
  PeFixture fixture;
  fixture.machine = 0x14C;  // i386
  fixture.subsystem = 2;    // Windows GUI
  fixture.imageBase = 0x400000;
  fixture.resources = resources;
  return BuildPe(fixture).bytes;
}

}  // namespace fw::test
