// The resource reader: each resource's type, id, addresses and bytes, the lookup the CE calls use,
// and refusals of damaged directories.
#include "emulator/pe_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pe_fixture.h"

namespace fw::emulator {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

const std::vector<test::FixtureResource> RESOURCES = {
    {"FIRMWARE", 101, Bytes("image bytes, a few of them")},
    {"FIRMWARE", 105, Bytes("\"ModelName\"=\"M-1\"\n")},
    {"DRIVER", 102, Bytes("MZ driver")},
    {"#10", 1, Bytes("a numeric type, as RT_RCDATA")},
    {"CHECKSUMS", 1, Bytes("{FW_TEXT(\"FIRMWARE\"), 101, 26u, 0x00000000u},\n")},
};

TEST(PeResources, GivesEachResourceItsTypeIdAddressesAndBytes) {
  for (const bool pe32Plus : {false, true}) {
    test::PeFixture fixture;
    fixture.pe32Plus = pe32Plus;
    fixture.resources = RESOURCES;
    const std::vector<std::uint8_t> file = test::BuildPe(fixture).bytes;
    const auto headers = ReadPeHeaders(file);
    ASSERT_TRUE(headers) << headers.error();
    const auto resources = ReadPeResources(file, *headers);
    ASSERT_TRUE(resources) << resources.error();
    ASSERT_EQ(resources->entries.size(), RESOURCES.size());
    for (std::size_t i = 0; i < RESOURCES.size(); ++i) {
      const PeResource& resource = resources->entries[i];
      EXPECT_EQ(resources->TypeOf(resource).Text(), RESOURCES[i].typeName);
      EXPECT_EQ(resource.id, RESOURCES[i].id);
      EXPECT_EQ(std::vector<std::uint8_t>(resource.bytes.begin(), resource.bytes.end()),
                RESOURCES[i].bytes);
      // The data entry FindResource answers with names the data LoadResource answers with.
      const auto entry = headers->FileBytesAt(file, resource.dataEntryRva, 8);
      ASSERT_TRUE(entry) << i;
      EXPECT_EQ(PeField(*entry, 0, 4), resource.dataRva);
      EXPECT_EQ(PeField(*entry, 4, 4), resource.bytes.size());
      const auto data = headers->FileBytesAt(file, resource.dataRva, 1);
      ASSERT_TRUE(data) << i;
      EXPECT_EQ(data->data(), resource.bytes.data());
    }
    // Both FIRMWARE resources share one type.
    EXPECT_EQ(resources->types.size(), 4u);
  }
}

TEST(PeResources, FindsByTypeAsFindResourceTakesItAndNumericId) {
  test::PeFixture fixture;
  fixture.resources = RESOURCES;
  const std::vector<std::uint8_t> file = test::BuildPe(fixture).bytes;
  const auto resources = ReadPeResources(file);
  ASSERT_TRUE(resources) << resources.error();
  struct Lookup {
    std::u16string_view type;
    std::uint32_t id;
    int found;  // index into RESOURCES, -1 for none
  };
  const Lookup lookups[] = {
      {u"FIRMWARE", 101, 0}, {u"FIRMWARE", 105, 1},  {u"DRIVER", 102, 2},    {u"#10", 1, 3},
      {u"#010", 1, 3},       {u"CHECKSUMS", 1, 4},   {u"FIRMWARE", 102, -1}, {u"DRIVE", 102, -1},
      {u"DRIVERS", 102, -1}, {u"#10", 2, -1},        {u"#1x", 1, -1},        {u"#", 1, -1},
      {u"10", 1, -1},        {u"firmware", 105, -1}, {u"Driver", 102, -1},
  };
  for (const Lookup& lookup : lookups) {
    const PeResource* resource = resources->Find(lookup.type, lookup.id);
    const std::string what =
        std::string(lookup.type.begin(), lookup.type.end()) + " " + std::to_string(lookup.id);
    if (lookup.found < 0) {
      EXPECT_EQ(resource, nullptr) << what;
    } else {
      ASSERT_NE(resource, nullptr) << what;
      EXPECT_EQ(resource, &resources->entries[static_cast<std::size_t>(lookup.found)]) << what;
    }
  }
  EXPECT_EQ(resources->Find(10u, 1), &resources->entries[3]);
  EXPECT_EQ(resources->Find(10u, 2), nullptr);
}

TEST(PeResources, ALongTypeNameIsHeldOnceForEveryResourceUnderIt) {
  // As many ids as the entry budget leaves under one type whose name is as long as one can be:
  // copied per resource, the name alone took 136 MB.
  const std::string name(65535, 'N');
  test::PeFixture fixture;
  for (std::uint32_t id = 1; id <= 2040; ++id) fixture.resources.push_back({name, id, {1, 2}});
  const std::vector<std::uint8_t> file = test::BuildPe(fixture).bytes;
  const auto resources = ReadPeResources(file);
  ASSERT_TRUE(resources) << resources.error();
  ASSERT_EQ(resources->entries.size(), 2040u);
  ASSERT_EQ(resources->types.size(), 1u);
  EXPECT_EQ(resources->types[0].name.size(), 2 * name.size());
  EXPECT_GE(resources->types[0].name.data(), file.data());  // a view into the file
  EXPECT_LT(resources->types[0].name.data(), file.data() + file.size());
  EXPECT_EQ(resources->types[0].Text(), std::string(64, 'N') + "...");
  EXPECT_EQ(resources->Find(std::u16string(65535, u'N'), 2040), &resources->entries.back());
}

TEST(PeResources, RefusesEveryCutOfTheFile) {
  // The resource section runs to the file's end: every shorter file leaves part of it out.
  test::PeFixture fixture;
  fixture.resources = RESOURCES;
  const std::vector<std::uint8_t> file = test::BuildPe(fixture).bytes;
  for (std::size_t size = 0; size < file.size(); ++size) {
    const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<long>(size));
    EXPECT_FALSE(ReadPeResources(cut)) << "cut at " << size;
  }
}

TEST(PeResources, RefusesADirectoryOrDataOutsideTheFile) {
  test::PeFixture fixture;
  fixture.resources = RESOURCES;
  const test::BuiltPe good = test::BuildPe(fixture);
  const std::size_t rsrc = good.rawOffsets.back();
  struct Damage {
    std::size_t at;
    std::uint32_t value;
    std::size_t width;
    const char* refusal;
  };
  const Damage damages[] = {
      {good.DataDirectory(2) + 4, 0x10000, 4, "has its resource directory outside the file"},
      {rsrc + 14, 0xF000, 2, "has a resource directory with too many entries"},
      {rsrc + 20, 0x7FFF0, 4, "has a resource type that is no directory"},
      {rsrc + 16, 0x8000FFF0, 4, "has a resource type's name outside the file"},
  };
  for (const Damage& damage : damages) {
    test::BuiltPe file = good;
    file.Put(damage.at, damage.value, damage.width);
    const auto resources = ReadPeResources(file.bytes);
    ASSERT_FALSE(resources) << damage.refusal;
    EXPECT_EQ(resources.error(), damage.refusal);
  }
}

}  // namespace
}  // namespace fw::emulator
