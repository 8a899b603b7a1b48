// Naming guest addresses: from a GNU ld map's text, from a COFF symbol table, which one a program
// gets, and on the real ARM build.
#include "emulator/symbols.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "payload/payload_folder.h"
#include "tests/emulator/arm_program_absence.h"
#include "tests/support/pe_fixture.h"
#include "tests/support/temp_folder.h"

namespace fw::emulator {
namespace {

constexpr char RUN_UPDATE[] = "_ZN2fw9RunUpdateERNS_8PlatformENS_8TextViewERKNS_12PayloadStoreE";
constexpr char RUN_UPDATE_DEMANGLED[] =
    "fw::RunUpdate(fw::Platform&, fw::TextView, fw::PayloadStore const&)";

// A program linked at 0x10000 with .text at RVA 0x1000 (0x1000 bytes) and .data after it.
PeFile LinkedProgram() {
  PeFile pe;
  pe.imageBase = 0x10000;
  pe.sections = {{".text", 0x1000, 0x1000, 0x400, 0x1000, PE_SECTION_READ | PE_SECTION_EXECUTE},
                 {".data", 0x2000, 0x100, 0x1400, 0x200, PE_SECTION_READ | PE_SECTION_WRITE}};
  return pe;
}

// The parts of a map as ld writes them, with the kinds of line that name no function.
const std::string LINK_MAP = std::string(R"(Archive member included because of file (symbol)

Discarded input sections

 .text          0x0000000000000000        0x0 crt3.o
                0x0000000000011100                BeforeTheMemoryMap

Linker script and memory map

                0x0000000000010000                __image_base__ = 0x10000
LOAD crt3.o
.text           0x0000000000011000     0x1000
                0x0000000000011000                __text_start__ = .
 *(.text)
 .text          0x0000000000011000       0x54 crt3.o
                0x0000000000011000                WinMainCRTStartup
 .text          0x0000000000011054      0x15c main.cpp.obj
                0x0000000000011054                WinMain
 .text$_ZN2fw8PlatformD1Ev_a_long_input_section_name
                0x00000000000111b0      0x5ec libfw_core.a(update_sequence.cpp.obj)
                0x00000000000111e8                )") +
                             RUN_UPDATE + R"(
                0x0000000000011800                PROVIDE (etext, .)
                0x0000000000011900                __text_end__ = .

.data           0x0000000000012000      0x200
 .data          0x0000000000012000        0x8 main.cpp.obj
                0x0000000000012000                counter

Cross Reference Table

Symbol                                            File
                0x0000000000011a00                AfterTheMap
)";

struct Lookup {
  std::uint32_t address;
  std::string name;  // "" for none
};

void ExpectNames(const SymbolMap& map, const std::vector<Lookup>& lookups) {
  for (const Lookup& lookup : lookups) {
    EXPECT_EQ(map.Describe(lookup.address), lookup.name) << std::hex << lookup.address;
  }
}

TEST(SymbolMap, NamesAnAddressFromTheLinkMap) {
  const PeFile pe = LinkedProgram();
  SymbolMap map = SymbolMap::FromLinkMap(LINK_MAP, pe);
  EXPECT_EQ(map.size(), 3u);
  ExpectNames(map, {
                       {0x11000, "WinMainCRTStartup+0x0"},
                       {0x11053, "WinMainCRTStartup+0x53"},
                       {0x11054, "WinMain+0x0"},
                       {0x11100, "WinMain+0xAC"},
                       // In the next file's section but before its first symbol: no name.
                       {0x111b0, ""},
                       {0x111f0, std::string(RUN_UPDATE_DEMANGLED) + "+0x8"},
                       {0x1179b, std::string(RUN_UPDATE_DEMANGLED) + "+0x5B3"},
                       // Past that file's section, in data, and outside the image.
                       {0x1179c, ""},
                       {0x11a00, ""},
                       {0x12000, ""},
                       {0x10000, ""},
                       {0xFFFFFFFF, ""},
                   });
  map.SetLoadedBase(0x30000);
  ExpectNames(map, {{0x31054, "WinMain+0x0"}, {0x11054, ""}});
}

TEST(SymbolMap, NamesAnAddressFromTheCoffTable) {
  test::PeFixture fixture = test::PeFixture::CeProgram({});
  fixture.symbols = {
      {"__text_start__", {0, 0}, false},  // a label where a function starts: the function wins
      {"WinMainCRTStartup", {0, 0}},
      {RUN_UPDATE, {0, 0x20}},  // longer than eight: in the string table
      {"counter", {1, 4}},      // data
  };
  const std::vector<std::uint8_t> file = test::BuildPe(fixture).bytes;
  const Expected<PeFile> pe = ReadPeFile(file);
  ASSERT_TRUE(pe) << pe.error();
  const SymbolMap map = SymbolMap::FromCoffTable(file, *pe);
  EXPECT_EQ(map.size(), 2u);
  ExpectNames(map, {
                       {0x11000, "WinMainCRTStartup+0x0"},
                       {0x1101c, "WinMainCRTStartup+0x1C"},
                       {0x11020, std::string(RUN_UPDATE_DEMANGLED) + "+0x0"},
                       {0x1103f, std::string(RUN_UPDATE_DEMANGLED) + "+0x1F"},
                       {0x11040, ""},  // past .text's 64 bytes
                       {0x12004, ""},
                   });
  // A table that does not fit in the file gives no names.
  const std::vector<std::uint8_t> cut(
      file.begin(),
      file.begin() + static_cast<long>(pe->symbolTableOffset + 18 * fixture.symbols.size() - 1));
  EXPECT_TRUE(SymbolMap::FromCoffTable(cut, *pe).empty());
}

// A section the file places at the top of the address space: its symbol's address is past 4 GiB,
// which names nothing rather than wrapping round to an address in no section (a fuzzer's find).
TEST(SymbolMap, ASymbolPastTheAddressSpaceNamesNothing) {
  test::PeFixture fixture = test::PeFixture::CeProgram({});
  fixture.symbols = {{"WinMainCRTStartup", {0, 0}}, {"Late", {0, 0x20}}};
  test::BuiltPe built = test::BuildPe(fixture);
  built.Put(built.SectionHeader(0) + 12, 0xFFFFFFF0u);
  const Expected<PeFile> pe = ReadPeFile(built.bytes);
  ASSERT_TRUE(pe) << pe.error();
  ASSERT_EQ(pe->sections[0].virtualAddress, 0xFFFFFFF0u);
  const SymbolMap map = SymbolMap::FromCoffTable(built.bytes, *pe);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.Describe(pe->imageBase + 0xFFFFFFF0u), "WinMainCRTStartup+0x0");
}

TEST(SymbolMap, TakesTheProgramsOwnTableThenTheMapBesideIt) {
  const test::TempFolder folder("fw-symbols");
  const auto write = [](const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
  };
  write(folder.path() / "program.map", LINK_MAP);
  test::PeFixture fixture = test::PeFixture::CeProgram({});
  const std::vector<std::uint8_t> stripped = test::BuildPe(fixture).bytes;
  fixture.symbols = {{"OwnName", {0, 0}}};
  const std::vector<std::uint8_t> unstripped = test::BuildPe(fixture).bytes;
  const Expected<PeFile> pe = ReadPeFile(stripped);
  ASSERT_TRUE(pe) << pe.error();
  const Expected<PeFile> unstrippedPe = ReadPeFile(unstripped);
  ASSERT_TRUE(unstrippedPe) << unstrippedPe.error();

  const auto own = ReadSymbolMap(folder.path() / "program.exe", unstripped, *unstrippedPe);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->Describe(0x11000), "OwnName+0x0");
  const auto fromMap = ReadSymbolMap(folder.path() / "program.exe", stripped, *pe);
  ASSERT_TRUE(fromMap) << fromMap.error();
  EXPECT_EQ(fromMap->Describe(0x11000), "WinMainCRTStartup+0x0");
  const auto none = ReadSymbolMap(folder.path() / "other.exe", stripped, *pe);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  std::filesystem::create_directory(folder.path() / "folder.map");
  const auto unreadable = ReadSymbolMap(folder.path() / "folder.exe", stripped, *pe);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(),
            (folder.path() / "folder.map").string() + ": a folder, not a regular file");
}

TEST(SymbolMap, NamesTheArmBuildsEntryFromItsMapAndItsSymbolTable) {
  if (!std::filesystem::exists(FW_ARM_PROGRAM)) {
    GTEST_SKIP() << ArmProgramAbsence(FW_ARM_PROGRAM);
  }
  const Expected<std::vector<std::uint8_t>> file = payload::ReadWholeFile(FW_ARM_PROGRAM);
  ASSERT_TRUE(file) << file.error();
  const Expected<PeFile> pe = ReadPeFile(*file);
  ASSERT_TRUE(pe) << pe.error();
  const std::uint32_t entry = pe->imageBase + pe->entryRva;
  const Expected<SymbolMap> symbols = ReadSymbolMap(FW_ARM_PROGRAM, *file, *pe);
  ASSERT_TRUE(symbols) << symbols.error();
  EXPECT_EQ(symbols->Describe(entry + 4), "WinMainCRTStartup+0x4");

  std::filesystem::path mapPath(FW_ARM_PROGRAM);
  mapPath.replace_extension(".map");
  std::ifstream mapFile(mapPath);
  ASSERT_TRUE(mapFile) << mapPath;
  const std::string text((std::istreambuf_iterator<char>(mapFile)), {});
  const SymbolMap linked = SymbolMap::FromLinkMap(text, *pe);
  EXPECT_EQ(linked.Describe(entry + 4), "WinMainCRTStartup+0x4");
  EXPECT_GT(linked.size(), 100u);

  // The symbol table: the program's own, or the unstripped image the build keeps beside it.
  std::filesystem::path unstripped(FW_ARM_PROGRAM);
  unstripped.replace_extension(".unstripped.exe");
  if (!std::filesystem::exists(unstripped)) unstripped = FW_ARM_PROGRAM;
  const Expected<std::vector<std::uint8_t>> full = payload::ReadWholeFile(unstripped);
  ASSERT_TRUE(full) << full.error();
  const Expected<PeFile> fullPe = ReadPeFile(*full);
  ASSERT_TRUE(fullPe) << fullPe.error();
  const SymbolMap own = SymbolMap::FromCoffTable(*full, *fullPe);
  if (own.empty()) GTEST_SKIP() << unstripped << " has no symbol table";
  EXPECT_EQ(own.Describe(entry + 4), "WinMainCRTStartup+0x4");
  // The map names only the globals; the table has the file-local functions too.
  EXPECT_LT(linked.size(), own.size());
}

}  // namespace
}  // namespace fw::emulator
