// Lays out the headers, the section table and a three-level resource directory by hand.
#include "tests/tools/pe_fixture.h"

#include <cstddef>

namespace fw::test {
namespace {

constexpr std::uint32_t SECTION_RVA = 0x1000;
constexpr std::uint32_t SECTION_FILE_OFFSET = 0x200;
constexpr std::uint32_t HIGH_BIT = 0x80000000u;

void Put(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, std::size_t width) {
  if (out.size() < at + width) out.resize(at + width);
  for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A directory header with count entries by id (named: by name) and room for the entries.
std::size_t Directory(std::vector<std::uint8_t>& rsrc, std::size_t named, std::size_t numbered) {
  const std::size_t at = rsrc.size();
  rsrc.resize(at + 16 + 8 * (named + numbered), 0);
  Put(rsrc, at + 12, static_cast<std::uint32_t>(named), 2);
  Put(rsrc, at + 14, static_cast<std::uint32_t>(numbered), 2);
  return at;
}

}  // namespace

std::vector<std::uint8_t> MakePeFixture(const std::vector<FixtureResource>& resources) {
  // The types in order of first appearance, each with the indices of its resources.
  std::vector<std::pair<std::string, std::vector<std::size_t>>> types;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    if (types.empty() || types.back().first != resources[i].typeName) {
      types.push_back({resources[i].typeName, {}});
    }
    types.back().second.push_back(i);
  }

  std::vector<std::uint8_t> rsrc;
  const std::size_t root = Directory(rsrc, types.size(), 0);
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
    const std::size_t name = rsrc.size();
    Put(rsrc, root + 16 + t * 8, HIGH_BIT | static_cast<std::uint32_t>(name), 4);
    Put(rsrc, name, static_cast<std::uint32_t>(types[t].first.size()), 2);
    for (std::size_t c = 0; c < types[t].first.size(); ++c) {
      Put(rsrc, name + 2 + 2 * c, static_cast<unsigned char>(types[t].first[c]), 2);
    }
  }
  for (std::size_t i = 0; i < resources.size(); ++i) {
    rsrc.resize((rsrc.size() + 3) & ~std::size_t{3}, 0);
    Put(rsrc, dataEntries[i], SECTION_RVA + static_cast<std::uint32_t>(rsrc.size()), 4);
    Put(rsrc, dataEntries[i] + 4, static_cast<std::uint32_t>(resources[i].bytes.size()), 4);
    rsrc.insert(rsrc.end(), resources[i].bytes.begin(), resources[i].bytes.end());
  }

  std::vector<std::uint8_t> file(SECTION_FILE_OFFSET, 0);
  Put(file, 0, 0x5A4D, 2);  // "MZ"
  Put(file, 0x3C, 0x40, 4);
  Put(file, 0x40, 0x00004550, 4);  // "PE\0\0"
  constexpr std::size_t COFF = 0x44;
  constexpr std::size_t OPTIONAL_SIZE = 96 + 16 * 8;
  Put(file, COFF, 0x14C, 2);  // i386
  Put(file, COFF + 2, 1, 2);  // one section
  Put(file, COFF + 16, static_cast<std::uint32_t>(OPTIONAL_SIZE), 2);
  constexpr std::size_t OPTIONAL = COFF + 20;
  Put(file, OPTIONAL, 0x10B, 2);  // PE32
  Put(file, OPTIONAL + 92, 16, 4);
  constexpr std::size_t RESOURCE_DIRECTORY = OPTIONAL + 96 + 16;  // the third of the sixteen
  Put(file, RESOURCE_DIRECTORY, SECTION_RVA, 4);
  Put(file, RESOURCE_DIRECTORY + 4, static_cast<std::uint32_t>(rsrc.size()), 4);
  const std::size_t section = OPTIONAL + OPTIONAL_SIZE;
  for (std::size_t c = 0; c < 5; ++c) file[section + c] = static_cast<std::uint8_t>(".rsrc"[c]);
  Put(file, section + 8, static_cast<std::uint32_t>(rsrc.size()), 4);
  Put(file, section + 12, SECTION_RVA, 4);
  Put(file, section + 16, static_cast<std::uint32_t>(rsrc.size()), 4);
  Put(file, section + 20, SECTION_FILE_OFFSET, 4);
  file.insert(file.end(), rsrc.begin(), rsrc.end());
  return file;
}

}  // namespace fw::test
