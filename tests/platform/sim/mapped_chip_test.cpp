// A chip file mapped into memory: writes reach the file, and a wrong or missing file is refused.
#include "platform/sim/mapped_chip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace fw::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes that differ from their neighbours, so that a byte read from the wrong place shows.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return bytes;
}

class MappedChipTest : public ::testing::Test {
 protected:
  std::filesystem::path WriteChip(const Bytes& bytes) {
    std::filesystem::path file = dir_ / "nor1.bin";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
  }
  Bytes ReadChip(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  test::TempFolder folder_{"fw-mapped-chip-test"};
  std::filesystem::path dir_ = folder_.path();
};

TEST_F(MappedChipTest, WritesReachTheFileItself) {
  const std::filesystem::path file = WriteChip(Pattern(4096, 9));
  auto mapped = MappedChip::Map(file, 4096);
  ASSERT_TRUE(mapped) << mapped.error();
  std::unique_ptr<MappedChip> chip = std::move(*mapped);
  ASSERT_EQ(chip->bytes().size(), 4096u);
  EXPECT_EQ(chip->bytes()[100], Pattern(4096, 9)[100]);
  // A change made to the file shows through the mapping: there is no private copy.
  {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(200);
    out.put(static_cast<char>(0xC3));
  }
  EXPECT_EQ(chip->bytes()[200], 0xC3);
  chip->bytes()[100] = 0x5E;
  chip->bytes()[4095] = 0x00;
  ASSERT_TRUE(chip->Sync());
  Bytes expected = Pattern(4096, 9);
  expected[200] = 0xC3;
  expected[100] = 0x5E;
  expected[4095] = 0x00;
  EXPECT_EQ(ReadChip(file), expected);
  chip.reset();
  EXPECT_EQ(ReadChip(file), expected);
}

TEST_F(MappedChipTest, AWrongSizeOrMissingFileIsRefusedByName) {
  const std::filesystem::path file = WriteChip(Pattern(4096, 9));
  const auto tooLarge = MappedChip::Map(file, 8192);
  ASSERT_FALSE(tooLarge);
  const std::string& error = tooLarge.error();
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_NE(error.find("4096"), std::string::npos) << error;
  EXPECT_NE(error.find("8192"), std::string::npos) << error;
  EXPECT_EQ(ReadChip(file), Pattern(4096, 9));

  const auto missing = MappedChip::Map(dir_ / "nor2.bin", 4096);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find((dir_ / "nor2.bin").string()), std::string::npos)
      << missing.error();
}

}  // namespace
}  // namespace fw::sim
