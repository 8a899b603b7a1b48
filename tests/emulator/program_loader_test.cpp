// The loader: hostile program files refused with what is wrong, the image mapped section by
// section with its access, moved with its fixups when its base is taken, and the real ARM build.
#include "emulator/program_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/pe_file.h"
#include "emulator/pe_resources.h"
#include "payload/payload_folder.h"
#include "tests/emulator/arm_program_absence.h"
#include "tests/support/pe_fixture.h"

namespace fw::emulator {
namespace {

using test::BuildPe;
using test::BuiltPe;
using test::PeFixture;

const std::vector<test::FixtureImport> CORE_IMPORTS = {
    {"COREDLL.dll", "GetTickCount"},
    {"COREDLL.dll", "CreateFileW"},
    {"coredll.dll", "WriteFile"},
};

PeFixture Program() { return PeFixture::CeProgram(CORE_IMPORTS); }

// The first refusal of reading, checking and loading file; empty when it loads.
std::string Refusal(std::span<const std::uint8_t> file, GuestMemory& memory,
                    const LoaderRules& rules = {}) {
  const Expected<PeFile> pe = ReadPeFile(file);
  if (!pe) return pe.error();
  if (Expected<void> check = CheckCeProgram(*pe, rules); !check) return check.error();
  const Expected<LoadedProgram> loaded = LoadProgram(file, *pe, memory);
  return loaded ? "" : loaded.error();
}

std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& file, std::size_t size) {
  return {file.begin(), file.begin() + static_cast<long>(size)};
}

struct Hostile {
  const char* what;
  std::function<std::vector<std::uint8_t>()> file;
  std::string refusal;
  bool baseTaken = false;
};

TEST(ProgramLoader, RefusesHostileFilesSayingWhatIsWrong) {
  const BuiltPe good = BuildPe(Program());
  const auto damaged = [&good](std::size_t at, std::uint32_t value) {
    return [&good, at, value] {
      BuiltPe file = good;
      file.Put(at, value);
      return file.bytes;
    };
  };
  const auto with = [](const std::function<void(PeFixture&)>& change) {
    return [change] {
      PeFixture fixture = Program();
      change(fixture);
      return BuildPe(fixture).bytes;
    };
  };
  const std::size_t optional = good.optionalHeader;
  // Three descriptors (two spellings of COREDLL.dll and the end), then the first lookup table.
  const std::size_t idata = good.rawOffsets[3];
  const Hostile cases[] = {
      {"no program",
       [] {
         return std::vector<std::uint8_t>{'#', '!', '/', 'b'};
       },
       "has no MZ header, which every Windows program starts with"},
      {"cut in the signature", [&] { return Cut(good.bytes, 0x42); },
       "has no PE signature where its MZ header points: it is no Windows program"},
      {"cut in the file header", [&] { return Cut(good.bytes, 0x50); },
       "is cut short in its file header"},
      {"cut in the optional header", [&] { return Cut(good.bytes, optional + 100); },
       "is cut short in its optional header"},
      {"cut in the section table", [&] { return Cut(good.bytes, good.SectionHeader(2) + 10); },
       "is cut short in its section table"},
      {"cut in the last section", [&] { return Cut(good.bytes, good.bytes.size() - 1); },
       "has section .reloc whose 512 bytes at offset " +
           HexText(static_cast<std::uint32_t>(good.rawOffsets[4])) + " run past the file's end (" +
           std::to_string(good.bytes.size() - 1) + " bytes)"},
      {"raw data past the file", damaged(good.SectionHeader(0) + 20, 0x100000),
       "has section .text whose 512 bytes at offset 0x100000 run past the file's end (" +
           std::to_string(good.bytes.size()) + " bytes)"},
      {"overlapping sections", damaged(good.SectionHeader(2) + 12, good.rvas[1] + 0x1000),
       "has sections .data and .rdata that overlap"},
      {"a section past SizeOfImage", damaged(optional + 56, good.rvas[2]),
       "has section .rdata reaching to RVA 0x40FF, past its SizeOfImage 0x4000"},
      {"a section off its page", damaged(good.SectionHeader(2) + 12, good.rvas[2] + 0x10),
       "has section .rdata at RVA 0x4010, off a page boundary"},
      {"a huge image", damaged(optional + 56, 300u << 20),
       "asks for 314572800 bytes of address space (SizeOfImage), more than the 268435456 a "
       "program of this kind may have"},
      {"an image that wraps", with([](PeFixture& f) { f.imageBase = 0xFFFFC000u; }),
       "wraps the 32-bit address space: 28672 bytes from its base 0xFFFFC000"},
      {"an import outside the list", with([](PeFixture& f) {
         f.imports.push_back({"COREDLL.dll", "GetTickCount64"});
       }),
       "imports \"GetTickCount64\" from COREDLL.dll, which Windows CE 6's core library does not "
       "export"},
      {"imports by ordinal", with([](PeFixture& f) {
         f.imports.push_back({"COREDLL.dll", "#12"});
       }),
       "imports ordinal 12 from COREDLL.dll: only an import by name can be held to Windows CE 6's "
       "export list"},
      {"a second library", with([](PeFixture& f) {
         f.imports.push_back({"KERNEL32.dll", "Sleep"});
       }),
       "imports from KERNEL32.dll, a library the device does not give a program (it has "
       "COREDLL.dll)"},
      {"another machine", with([](PeFixture& f) { f.machine = 0x14C; }),
       "is built for machine 0x14C, not ARM (0x1C0)"},
      {"another subsystem", with([](PeFixture& f) { f.subsystem = 2; }),
       "is for subsystem 2, not Windows CE GUI (9)"},
      {"PE32+", with([](PeFixture& f) { f.pe32Plus = true; }),
       "is a PE32+ (64-bit) program; Windows CE runs PE32 programs only"},
      {"an entry in data", with([](PeFixture& f) {
         f.entry = {1, 0};
       }),
       "has its entry point at RVA 0x2000, outside any executable section"},
      {"the import directory outside the image", damaged(good.DataDirectory(1), 0x100000),
       "has its import directory outside the image"},
      {"a library name outside the image", damaged(idata + 12, 0x100000),
       "has the name of import library 1 outside the image"},
      {"an import name outside the image", damaged(idata + 60, 0x100000),
       "has the name of import 1 of COREDLL.dll outside the image"},
      {"a relocation outside the image", with([](PeFixture& f) {
         f.fixups.push_back({0, 0x100000});
       }),
       "has a relocation at RVA 0x101000 outside the image"},
      {"a taken base and no relocations", with([](PeFixture& f) { f.relocationsStripped = true; }),
       "cannot be loaded at its base 0x10000 (taken by stack), and its relocations were stripped",
       true},
  };
  for (const Hostile& c : cases) {
    GuestMemory memory;
    if (c.baseTaken) {
      ASSERT_TRUE(memory.Map("stack", 0x10000, 0x10000, ACCESS_READ));
    }
    const std::size_t regions = memory.regions().size();
    EXPECT_EQ(Refusal(c.file(), memory), c.refusal) << c.what;
    EXPECT_EQ(memory.regions().size(), regions) << c.what << ": a refused image left a mapping";
  }
}

TEST(ProgramLoader, RefusesEveryCutOfTheFile) {
  // The last section's bytes run to the file's end: every shorter file leaves part of it out.
  const std::vector<std::uint8_t> file = BuildPe(Program()).bytes;
  ASSERT_TRUE(ReadPeFile(file));
  for (std::size_t size = 0; size < file.size(); ++size) {
    EXPECT_FALSE(ReadPeFile(Cut(file, size))) << "cut at " << size;
  }
}

TEST(ProgramLoader, OtherLibrariesOnlyWhenTheRunnerAnswersThem) {
  PeFixture fixture = Program();
  fixture.imports.push_back({"storeapi_standin.dll", "OpenStore"});
  const std::vector<std::uint8_t> file = BuildPe(fixture).bytes;
  const Expected<PeFile> pe = ReadPeFile(file);
  ASSERT_TRUE(pe) << pe.error();
  EXPECT_EQ(CheckCeProgram(*pe, {}).error(),
            "imports from storeapi_standin.dll, a library the device does not give a program (it "
            "has COREDLL.dll)");
  EXPECT_EQ(CheckCeProgram(*pe, {{"StoreAPI_Standin.DLL"}}).error(), "");
}

TEST(ProgramLoader, MapsEachSectionWithItsAccessAndItsBytes) {
  PeFixture fixture = Program();
  fixture.resources = {{"FIRMWARE", 101, {'i', 'm', 'a', 'g', 'e'}}};
  const BuiltPe built = BuildPe(fixture);
  const Expected<PeFile> pe = ReadPeFile(built.bytes);
  ASSERT_TRUE(pe) << pe.error();
  GuestMemory memory;
  const Expected<LoadedProgram> program = LoadProgram(built.bytes, *pe, memory);
  ASSERT_TRUE(program) << program.error();
  EXPECT_EQ(program->base, 0x10000u);
  EXPECT_EQ(program->entry, 0x11000u);
  EXPECT_EQ(pe->stackReserve, 0x200000u);
  EXPECT_EQ(pe->stackCommit, 0x1000u);
  EXPECT_EQ(pe->resources().rva, built.rvas[5]);

  struct Mapped {
    const char* name;
    std::uint32_t address;
    std::uint32_t size;
    std::uint8_t access;
  };
  const Mapped expected[] = {
      {"headers", 0x10000, 0x1000, ACCESS_READ},
      {".text", 0x11000, 0x1000, ACCESS_READ | ACCESS_EXECUTE},
      {".data", 0x12000, 0x2000, ACCESS_READ | ACCESS_WRITE},
      {".rdata", 0x14000, 0x1000, ACCESS_READ},
      {".idata", 0x15000, 0x1000, ACCESS_READ | ACCESS_WRITE},
      {".reloc", 0x16000, 0x1000, ACCESS_READ},
      {".rsrc", 0x17000, 0x1000, ACCESS_READ},  // read and write, as linked
  };
  ASSERT_EQ(memory.regions().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const GuestRegion& region = memory.regions()[i];
    EXPECT_EQ(region.name, expected[i].name);
    EXPECT_EQ(region.base, expected[i].address) << expected[i].name;
    EXPECT_EQ(region.size, expected[i].size) << expected[i].name;
    EXPECT_EQ(region.access, expected[i].access) << expected[i].name;
  }
  // The headers and the code as in the file; .rdata's raw bytes only up to its virtual size.
  EXPECT_EQ(0, std::memcmp(memory.Load(0x10000, 0x200), built.bytes.data(), 0x200));
  EXPECT_EQ(memory.ReadU32(0x11000), 0xE12FFF1Eu);
  EXPECT_EQ(memory.ReadU32(0x12000), 0x11000u);
  EXPECT_EQ(memory.ReadU32(0x12FFC), 0u);
  EXPECT_EQ(*memory.Load(0x140FF, 1), 0xAA);
  EXPECT_EQ(*memory.Load(0x14100, 1), 0);
  // Each import's slot holds what the file put there, for the CPU layer to replace.
  ASSERT_EQ(program->imports.size(), CORE_IMPORTS.size());
  for (std::size_t i = 0; i < CORE_IMPORTS.size(); ++i) {
    const ImportSlot& slot = program->imports[i];
    EXPECT_EQ(slot.library, CORE_IMPORTS[i].library);
    EXPECT_EQ(slot.name, CORE_IMPORTS[i].name);
    EXPECT_EQ(memory.RegionOf(slot.address)->name, ".idata");
  }
  EXPECT_NE(program->imports[0].address, program->imports[1].address);
  EXPECT_EQ(program->imports[2].library, "coredll.dll");
}

TEST(ProgramLoader, MovesToAFreeBaseWithItsFixupsWhenItsBaseIsTaken) {
  const std::vector<std::uint8_t> file = BuildPe(Program()).bytes;
  const Expected<PeFile> pe = ReadPeFile(file);
  ASSERT_TRUE(pe) << pe.error();
  ASSERT_EQ(pe->relocations, std::vector<std::uint32_t>{0x2000});
  GuestMemory memory;
  ASSERT_TRUE(memory.Map("stack", 0x10000, 0x20000, ACCESS_READ | ACCESS_WRITE));
  const Expected<LoadedProgram> program = LoadProgram(file, *pe, memory);
  ASSERT_TRUE(program) << program.error();
  EXPECT_EQ(program->base, 0x30000u);
  EXPECT_EQ(program->entry, 0x31000u);
  EXPECT_EQ(memory.ReadU32(0x32000), 0x31000u);     // the fixed-up address of .text
  EXPECT_EQ(memory.ReadU32(0x32004), 0x12345678u);  // no address: left alone
  EXPECT_EQ(memory.RegionOf(program->imports[0].address)->name, ".idata");
  EXPECT_EQ(memory.RegionOf(0x10000)->name, "stack");
}

// The program the device build makes, where this checkout has built it.
std::optional<std::vector<std::uint8_t>> ArmProgram() {
  if (!std::filesystem::exists(FW_ARM_PROGRAM)) return std::nullopt;
  Expected<std::vector<std::uint8_t>> file = payload::ReadWholeFile(FW_ARM_PROGRAM);
  if (!file) return std::nullopt;
  return std::move(*file);
}

TEST(ProgramLoader, TheArmBuildIsAProgramTheDeviceLoads) {
  const auto file = ArmProgram();
  if (!file) GTEST_SKIP() << ArmProgramAbsence(FW_ARM_PROGRAM);
  const Expected<PeFile> pe = ReadPeFile(*file);
  ASSERT_TRUE(pe) << pe.error();
  EXPECT_EQ(CheckCeProgram(*pe, {}).error(), "");
  EXPECT_TRUE(pe->relocationsStripped());
  GuestMemory memory;
  const Expected<LoadedProgram> program = LoadProgram(*file, *pe, memory);
  ASSERT_TRUE(program) << program.error();
  EXPECT_EQ(program->base, 0x10000u);
  EXPECT_EQ(memory.RegionOf(program->entry)->name, ".text");
  EXPECT_EQ(memory.RegionOf(program->entry)->access, ACCESS_READ | ACCESS_EXECUTE);
  EXPECT_EQ(memory.RegionOf(program->base + pe->resources().rva)->access, ACCESS_READ);
  EXPECT_FALSE(program->imports.empty());
  // The payload's resources, at the guest addresses the CE calls will answer with.
  const Expected<PeResources> resources = ReadPeResources(*file, *pe);
  ASSERT_TRUE(resources) << resources.error();
  for (const auto& [type, id] : {std::pair{u"FIRMWARE", 101u},
                                 {u"FIRMWARE", 105u},
                                 {u"DRIVER", 102u},
                                 {u"DRIVER", 106u},
                                 {u"CHECKSUMS", 1u}}) {
    const PeResource* resource = resources->Find(type, id);
    ASSERT_NE(resource, nullptr) << id;
    EXPECT_EQ(memory.ReadU32(program->base + resource->dataEntryRva), resource->dataRva);
    const auto size = static_cast<std::uint32_t>(resource->bytes.size());
    const std::uint8_t* loaded = memory.Bytes(program->base + resource->dataRva, size, ACCESS_READ);
    ASSERT_NE(loaded, nullptr) << id;
    EXPECT_EQ(0, std::memcmp(loaded, resource->bytes.data(), size)) << id;
  }
}

TEST(ProgramLoader, TheArmTestBuildLoadsWithItsStorageStandInAnswered) {
  std::filesystem::path path(FW_ARM_PROGRAM);
  path.replace_filename("fwupdate-armv4i-test.exe");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << ArmProgramAbsence(path);
  const Expected<std::vector<std::uint8_t>> file = payload::ReadWholeFile(path);
  ASSERT_TRUE(file) << file.error();
  const Expected<PeFile> pe = ReadPeFile(*file);
  ASSERT_TRUE(pe) << pe.error();
  EXPECT_NE(CheckCeProgram(*pe, {}).error().find("imports from storeapi_standin.dll"),
            std::string::npos);
  EXPECT_EQ(CheckCeProgram(*pe, {{"storeapi_standin.dll"}}).error(), "");
}

}  // namespace
}  // namespace fw::emulator
