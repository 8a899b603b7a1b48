// Image programming on the simulated board: transcripts, requests and the chips byte for byte.
#include "flash/image_programming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flash/flash_control.h"
#include "tests/support/test_device.h"
#include "tests/support/test_payload.h"

namespace fw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Small chips: 64 KiB blocks of 512-byte sectors; blocks 12 to 15 of flash 1 take the image.
constexpr sim::NorGeometry SMALL = test::SMALL_CHIPS;
constexpr std::uint32_t BLOCK = 0x10000;
// One sector per block, so that a whole run has a handful of progress lines: flash 1 takes
// sectors 12 to 15, flash 2 sectors 0 to 15.
constexpr sim::NorGeometry COARSE{0x10000, 0x10000, 16};

constexpr char UPDATING[] = "\nUpdating:\r";
constexpr char ERASE_COMPLETE[] = "\rErase Complete...               \r\n";
constexpr char UPDATE_COMPLETE[] = "\rUpdate Complete...                  \r\n";
constexpr char VERIFICATION_FAILED[] = "Firmware verification failed!!!\n";

// A simulated board with both driver instances loaded and opened, and the chips as they were.
class Board {
 public:
  explicit Board(sim::NorGeometry geometry, std::vector<sim::Fault> faults = {})
      : device_(Options(geometry, std::move(faults))) {
    flash1_ = Open(u"NOR1:", 1);
    flash2_ = Open(u"NOR2:", 2);
    Snapshot();
  }

  sim::SimPlatform& platform() { return device_.platform(); }
  Handle flash(std::uint32_t chip) const { return chip == 1 ? flash1_ : flash2_; }
  std::string output() const { return device_.output(); }

  // Takes the chips as they are now as the state before programming.
  void Snapshot() {
    for (std::uint32_t chip = 1; chip <= 2; ++chip) {
      const auto bytes = device_.platform().chip(chip);
      before_[chip - 1].assign(bytes.begin(), bytes.end());
    }
    callsStart_ = device_.calls().size();
  }

  bool Program(const Bytes& image, SectorBufferAllocator allocate = AllocateSectorBuffer) {
    return ProgramImage(device_.platform(), flash1_, flash2_, image.data(),
                        static_cast<std::uint32_t>(image.size()), allocate);
  }

  // Control requests of one code on one chip since the snapshot; with sector, only those whose
  // size argument carries that sector number.
  std::size_t Requests(std::uint32_t chip, std::uint32_t code, std::int64_t sector = -1) const {
    const std::vector<sim::SimCall>& calls = device_.calls();
    std::size_t count = 0;
    for (std::size_t i = callsStart_; i < calls.size(); ++i) {
      const sim::SimCall& c = calls[i];
      if (c.op != sim::SimOp::ControlDevice || c.object != flash(chip) || c.code != code) continue;
      if (sector < 0 || (c.in.given && c.in.size == sector)) ++count;
    }
    return count;
  }

  // The chips hold the image from byte 0xC0000 of flash 1 on, continuing at byte 0 of flash 2
  // (as far as it fits), the image's erased blocks 0xFF around it, and everything else as before.
  void ExpectImageInPlace(const Bytes& image) {
    const std::uint64_t chipBytes = device_.platform().state().geometry.ChipBytes();
    const std::uint32_t blockSize = device_.platform().state().geometry.blockSize;
    Bytes expected[2] = {before_[0], before_[1]};
    const auto place = [&](std::uint64_t offset) -> std::uint8_t* {
      offset += FLASH1_RESERVED_BYTES;
      if (offset < chipBytes) return &expected[0][offset];
      offset -= chipBytes;
      return offset < chipBytes ? &expected[1][offset] : nullptr;
    };
    const std::uint64_t erasedBytes = (image.size() + blockSize - 1) / blockSize * blockSize;
    for (std::uint64_t i = 0; i < erasedBytes; ++i) {
      if (std::uint8_t* byte = place(i)) *byte = 0xFF;
    }
    for (std::uint64_t i = 0; i < image.size(); ++i) {
      if (std::uint8_t* byte = place(i)) *byte = image[i];
    }
    for (std::uint32_t chip = 1; chip <= 2; ++chip) {
      const auto actual = device_.platform().chip(chip);
      const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected[chip - 1].begin());
      EXPECT_EQ(mismatch.first, actual.end()) << "flash " << chip << " differs first at byte 0x"
                                              << std::hex << (mismatch.first - actual.begin());
    }
  }

  void ExpectChipsUnchanged() { ExpectImageInPlace({}); }
  const Bytes& Before(std::uint32_t chip) const { return before_[chip - 1]; }

 private:
  static test::TestDeviceOptions Options(sim::NorGeometry geometry,
                                         std::vector<sim::Fault> faults) {
    test::TestDeviceOptions options;
    options.geometry = geometry;
    options.faults = std::move(faults);
    return options;
  }

  Handle Open(std::u16string_view name, std::uint32_t index) {
    sim::DeviceState& state = device_.platform().state();
    sim::LoadedDevice loaded;
    loaded.legacyName = std::u16string(name);
    loaded.handle = state.nextDeviceHandle++;
    loaded.keyPath = index == 1 ? u"Drivers\\BuiltIn\\NORFMD1" : u"Drivers\\BuiltIn\\NORFMD2";
    loaded.index = index;
    loaded.prefix = u"NOR";
    state.loadedDevices.push_back(loaded);
    const Handle handle = device_.platform().OpenFileOrDevice(
        name, ACCESS_READ | ACCESS_WRITE, SHARE_NONE, CREATION_OPEN_EXISTING, ATTRIBUTE_NONE);
    EXPECT_NE(handle, INVALID_HANDLE);
    return handle;
  }

  test::TestDevice device_;
  Handle flash1_ = INVALID_HANDLE;
  Handle flash2_ = INVALID_HANDLE;
  Bytes before_[2];
  std::size_t callsStart_ = 0;
};

Bytes Image(std::uint32_t size) { return test::TestPayload::Make(size).image; }

std::string Erasing(const std::string& lines) { return "\nErasing:\r" + lines + ERASE_COMPLETE; }
std::string Updating(const std::string& lines) { return UPDATING + lines + UPDATE_COMPLETE; }

// The coarse run: six blocks, four on flash 1 and two on flash 2, the last only 1 KiB long.
const std::uint32_t COARSE_IMAGE = 5 * BLOCK + 1024;
constexpr char E1[] = "\t\t 16%\r", E2[] = "\t\t 33%\r", E3[] = "\t\t 50%\r", E4[] = "\t\t 66%\r",
               E5[] = "\t\t 83%\r", E6[] = "\t\t100%\r";
// (KiB done x 1000) / 321 KiB, in tenths of a percent.
constexpr char P1[] = "\t\t 19.9%\r", P2[] = "\t\t 39.8%\r", P3[] = "\t\t 59.8%\r",
               P4[] = "\t\t 79.7%\r", P5[] = "\t\t 99.6%\r", P6[] = "\t\t100.0%\r";
const std::string ERASE_ALL = std::string(E1) + E2 + E3 + E4 + E5 + E6;
const std::string WRITE_ALL = std::string(P1) + P2 + P3 + P4 + P5 + P6;

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct FaultCase {
  const char* name;
  sim::Fault fault;
  bool blockErasedBefore;  // the faulty block already holds 0xFF
  std::string eraseLines;
  std::string writeLines;
  bool verified;
  std::size_t writesAtFault;  // write requests for the fault's sector
  bool imageInPlace;
};

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, ReportsTheFaultAndTheReadBackDecides) {
  const FaultCase& c = GetParam();
  Board board(COARSE, {c.fault});
  if (c.blockErasedBefore) {
    const auto chip = board.platform().chip(c.fault.chip);
    std::fill_n(chip.begin() + std::ptrdiff_t{c.fault.place} * BLOCK, BLOCK, std::uint8_t{0xFF});
    board.Snapshot();
  }
  const Bytes image = Image(COARSE_IMAGE);
  EXPECT_EQ(board.Program(image), c.verified);
  EXPECT_EQ(board.output(), Erasing(c.eraseLines) + Updating(c.writeLines) +
                                (c.verified ? "" : VERIFICATION_FAILED));
  EXPECT_EQ(board.Requests(c.fault.chip, FLASH_IOCTL_WRITE_SECTOR, c.fault.place), c.writesAtFault);
  EXPECT_EQ(board.Requests(1, FLASH_IOCTL_ERASE_BLOCK) + board.Requests(2, FLASH_IOCTL_ERASE_BLOCK),
            6u);
  if (c.imageInPlace) board.ExpectImageInPlace(image);
}

using sim::Fault;
using sim::FaultKind;

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    testing::Values(
        FaultCase{"None", Fault{FaultKind::Read, 1, 99, 0}, false, ERASE_ALL, WRITE_ALL, true, 0,
                  true},
        FaultCase{
            "EraseOfAnErasedBlock", Fault{FaultKind::Erase, 1, 13, 0}, true,
            std::string(E1) + "\r\nErase fail at Flash 1 - block 13\r\n" + E2 + E3 + E4 + E5 + E6,
            WRITE_ALL, true, 1, true},
        FaultCase{
            "EraseOfOldData", Fault{FaultKind::Erase, 2, 1, 0}, false,
            std::string(E1) + E2 + E3 + E4 + E5 + "\r\nErase fail at Flash 2 - block 1\r\n" + E6,
            std::string(P1) + P2 + P3 + P4 + P5 + "Flash 2 Verify Error: 1\n" + P6, false, 8,
            false},
        // The first line is printed after the first pass, verified or not.
        FaultCase{"WriteOnce", Fault{FaultKind::Write, 1, 12, 1}, false, ERASE_ALL,
                  "Flash 1 Write Error: 12\n\t\t  0.0%\r" + WRITE_ALL, true, 2, true},
        FaultCase{"WriteForever", Fault{FaultKind::Write, 2, 1, 0}, false, ERASE_ALL,
                  std::string(P1) + P2 + P3 + P4 + P5 + Repeat("Flash 2 Write Error: 1\n", 8) +
                      "Flash 2 Verify Error: 1\n" + P6,
                  false, 8, false},
        FaultCase{"Read", Fault{FaultKind::Read, 2, 0, 1}, false, ERASE_ALL,
                  std::string(P1) + P2 + P3 + P4 + "Flash 2 Read Error: 0\n" + P5 + P6, false, 1,
                  true},
        FaultCase{"FlipOnce", Fault{FaultKind::Flip, 1, 13, 1}, false, ERASE_ALL, WRITE_ALL, true,
                  2, true},
        FaultCase{"FlipForever", Fault{FaultKind::Flip, 1, 13, 0}, false, ERASE_ALL,
                  std::string(P1) + "Flash 1 Verify Error: 13\n" + P2 + P3 + P4 + P5 + P6, false, 8,
                  true}),
    [](const testing::TestParamInfo<FaultCase>& testInfo) { return testInfo.param.name; });

TEST(ProgramImageTest, ImageSpanningBothChipsIsWrittenSectorBySector) {
  Board board(SMALL);
  // Four blocks fill flash 1; three sectors and 100 bytes go on to flash 2.
  const Bytes image = Image(4 * BLOCK + 3 * 512 + 100);
  ASSERT_TRUE(board.Program(image));
  board.ExpectImageInPlace(image);

  const std::string out = board.output();
  const std::string erase = Erasing("\t\t 20%\r\t\t 40%\r\t\t 60%\r\t\t 80%\r\t\t100%\r");
  ASSERT_TRUE(out.starts_with(erase + UPDATING)) << out.substr(0, 200);
  ASSERT_TRUE(out.ends_with(UPDATE_COMPLETE));
  // The progress lines count up from 0.0 to 100.0, each value once.
  const std::string lines = out.substr(erase.size() + std::string(UPDATING).size(),
                                       out.size() - erase.size() - std::string(UPDATING).size() -
                                           std::string(UPDATE_COMPLETE).size());
  std::vector<int> values;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\r', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = lines.substr(at, end - at);
    ASSERT_TRUE(line.starts_with("\t\t") && line.ends_with("%")) << line;
    const std::size_t point = line.find('.');
    ASSERT_EQ(point, 5u) << line;
    values.push_back(std::stoi(line.substr(2, 3)) * 10 + std::stoi(line.substr(6, 1)));
    at = end + 1;
  }
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.front(), 0);
  EXPECT_EQ(values.back(), 1000);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end(), std::less_equal<>()));

  EXPECT_EQ(board.Requests(1, FLASH_IOCTL_WRITE_SECTOR), 512u);
  EXPECT_EQ(board.Requests(1, FLASH_IOCTL_READ_SECTOR), 512u);
  EXPECT_EQ(board.Requests(1, FLASH_IOCTL_WRITE_SECTOR, 1536), 1u);
  EXPECT_EQ(board.Requests(1, FLASH_IOCTL_WRITE_SECTOR, 2047), 1u);
  EXPECT_EQ(board.Requests(2, FLASH_IOCTL_WRITE_SECTOR), 4u);
  EXPECT_EQ(board.Requests(2, FLASH_IOCTL_WRITE_SECTOR, 3), 1u);
  EXPECT_EQ(board.Requests(2, FLASH_IOCTL_ERASE_BLOCK), 1u);
}

struct LengthCase {
  const char* name;
  std::uint32_t length;
  std::size_t erases1, erases2, writes2;
};

class BlockCountTest : public testing::TestWithParam<LengthCase> {};

TEST_P(BlockCountTest, ErasesExactlyTheBlocksTheImageOccupies) {
  const LengthCase& c = GetParam();
  Board board(SMALL);
  const Bytes image = Image(c.length);
  ASSERT_TRUE(board.Program(image));
  EXPECT_EQ(board.Requests(1, FLASH_IOCTL_ERASE_BLOCK), c.erases1);
  EXPECT_EQ(board.Requests(2, FLASH_IOCTL_ERASE_BLOCK), c.erases2);
  EXPECT_EQ(board.Requests(2, FLASH_IOCTL_WRITE_SECTOR), c.writes2);
  board.ExpectImageInPlace(image);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, BlockCountTest,
    testing::Values(LengthCase{"TwoBlocks", 2 * BLOCK, 2, 0, 0},
                    LengthCase{"TwoBlocksAndAByte", 2 * BLOCK + 1, 3, 0, 0},
                    // Fills flash 1 exactly: flash 2 is not touched.
                    LengthCase{"FlashOneFull", 4 * BLOCK, 4, 0, 0},
                    LengthCase{"FlashOneFullAndAByte", 4 * BLOCK + 1, 4, 1, 1}),
    [](const testing::TestParamInfo<LengthCase>& testInfo) { return testInfo.param.name; });

struct ShortCase {
  const char* name;
  std::uint32_t length;
  std::string progress;
};

class ShortImageTest : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortImageTest, ProgressOfAnImageUnder1KiBIsExact) {
  const ShortCase& c = GetParam();
  Board board(SMALL);
  const Bytes image = Image(c.length);
  ASSERT_TRUE(board.Program(image));
  EXPECT_EQ(board.output(), Erasing("\t\t100%\r") + Updating(c.progress));
  board.ExpectImageInPlace(image);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ShortImageTest,
    testing::Values(ShortCase{"OneByte", 1, "\t\t100.0%\r"},
                    ShortCase{"Bytes700", 700, "\t\t 73.1%\r\t\t100.0%\r"},
                    ShortCase{"Bytes1023", 1023, "\t\t 50.0%\r\t\t100.0%\r"},
                    // From 1 KiB on the shifted formula applies: 512 bytes show as 0.0.
                    ShortCase{"Bytes1024", 1024, "\t\t  0.0%\r\t\t100.0%\r"}),
    [](const testing::TestParamInfo<ShortCase>& testInfo) { return testInfo.param.name; });

// 0x1E20000 bytes are 482 blocks of 64 KiB.
constexpr std::uint32_t ALLOWED_BYTES = 482 * BLOCK;

TEST(ProgramImageTest, OneByteOverTheAllowedBlocksIsRefusedBeforeAnyErase) {
  Board board(SMALL);
  EXPECT_FALSE(board.Program(Bytes(ALLOWED_BYTES + 1, 0x5A)));
  EXPECT_EQ(board.output(), "Firmware is too large!!!\n");
  for (std::uint32_t chip = 1; chip <= 2; ++chip) {
    EXPECT_EQ(board.Requests(chip, FLASH_IOCTL_ERASE_BLOCK), 0u);
    EXPECT_EQ(board.Requests(chip, FLASH_IOCTL_WRITE_SECTOR), 0u);
  }
  board.ExpectChipsUnchanged();
}

TEST(ProgramImageTest, ExactlyTheAllowedBlocksPassTheSizeCheck) {
  // Small chips hold only 20 blocks, so this image then runs out of flash 2.
  Board board(SMALL);
  EXPECT_FALSE(board.Program(Bytes(ALLOWED_BYTES, 0x5A)));
  EXPECT_TRUE(board.output().starts_with("\nErasing:\r\t\t  0%\r")) << board.output().substr(0, 40);
  EXPECT_EQ(board.Requests(2, FLASH_IOCTL_ERASE_BLOCK), 16u);
}

TEST(ProgramImageTest, FlashTwoRunningOutLeavesTheImageUnverified) {
  Board board(SMALL);
  const Bytes image = Image(21 * BLOCK);  // one block more than the two chips hold
  EXPECT_FALSE(board.Program(image));
  const std::string out = board.output();
  EXPECT_TRUE(out.ends_with(std::string("\t\t 95.2%\r") + UPDATE_COMPLETE + VERIFICATION_FAILED))
      << out.substr(out.size() - std::min<std::size_t>(out.size(), 80));
  EXPECT_NE(out.find("\t\t 95%\r" + std::string(ERASE_COMPLETE)), std::string::npos);
  EXPECT_EQ(board.Requests(1, FLASH_IOCTL_ERASE_BLOCK), 4u);
  EXPECT_EQ(board.Requests(2, FLASH_IOCTL_ERASE_BLOCK), 16u);
  EXPECT_EQ(board.Requests(2, FLASH_IOCTL_WRITE_SECTOR), 2048u);
  board.ExpectImageInPlace(image);  // as far as it fits
}

struct GeometryCase {
  const char* name;
  std::uint32_t sectorSize, blockSize, blockCount;
  bool badHandle;
};

class GeometryFailureTest : public testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryFailureTest, NothingIsErasedOrWritten) {
  const GeometryCase& c = GetParam();
  Board board(SMALL);
  board.platform().state().geometry = {c.sectorSize, c.blockSize, c.blockCount};
  const Bytes image = Image(2 * BLOCK);
  const Handle flash1 = c.badHandle ? INVALID_HANDLE : board.flash(1);
  EXPECT_FALSE(ProgramImage(board.platform(), flash1, board.flash(2), image.data(),
                            static_cast<std::uint32_t>(image.size())));
  EXPECT_EQ(board.output(), "Cannot read the flash geometry!!!\n");
  board.platform().state().geometry = SMALL;
  for (std::uint32_t chip = 1; chip <= 2; ++chip) {
    EXPECT_EQ(board.Requests(chip, FLASH_IOCTL_ERASE_BLOCK), 0u);
    EXPECT_EQ(board.Requests(chip, FLASH_IOCTL_WRITE_SECTOR), 0u);
  }
  board.ExpectChipsUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Geometries, GeometryFailureTest,
                         testing::Values(GeometryCase{"RequestFails", 512, BLOCK, 16, true},
                                         GeometryCase{"SectorSizeZero", 0, BLOCK, 16, false},
                                         GeometryCase{"BlockSizeZero", 512, 0, 16, false},
                                         GeometryCase{"BlockCountZero", 512, BLOCK, 0, false}),
                         [](const testing::TestParamInfo<GeometryCase>& testInfo) {
                           return testInfo.param.name;
                         });

// Geometries the image layout does and does not fit: the image must start on a block boundary
// at the end of the reserved area, and blocks must hold whole sectors. Whatever the geometry,
// the boot area below the image stays byte for byte as it was.
struct LayoutCase {
  const char* name;
  sim::NorGeometry geometry;
  bool fits;
};

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, TheBootAreaIsNeverErased) {
  const LayoutCase& c = GetParam();
  // The simulated chips need whole sectors in a block; a driver may still report otherwise.
  Board board({512, c.geometry.blockSize, c.geometry.blockCount});
  board.platform().state().geometry = c.geometry;
  const Bytes image = Image(3 * 0x10000 + 100);
  EXPECT_EQ(board.Program(image), c.fits);
  if (c.fits) {
    board.ExpectImageInPlace(image);
  } else {
    EXPECT_EQ(board.output(), "The flash geometry does not fit the image layout!!!\n");
    for (std::uint32_t chip = 1; chip <= 2; ++chip) {
      EXPECT_EQ(board.Requests(chip, FLASH_IOCTL_ERASE_BLOCK), 0u);
      EXPECT_EQ(board.Requests(chip, FLASH_IOCTL_WRITE_SECTOR), 0u);
    }
    board.ExpectChipsUnchanged();
  }
  const auto chip1 = board.platform().chip(1);
  const Bytes& before = board.Before(1);
  EXPECT_TRUE(std::equal(chip1.begin(), chip1.begin() + FLASH1_RESERVED_BYTES, before.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, LayoutTest,
    testing::Values(LayoutCase{"Board", {512, 0x20000, 16}, true},
                    LayoutCase{"Blocks96KiB", {512, 0x18000, 16}, true},
                    LayoutCase{"Sectors768BInBlocks192KiB", {768, 0x30000, 8}, true},
                    LayoutCase{"Blocks512KiB", {512, 0x80000, 4}, false},
                    LayoutCase{"Blocks1MiB", {512, 0x100000, 2}, false},
                    LayoutCase{"Blocks4MiB", {512, 0x400000, 1}, false},
                    LayoutCase{"Sectors768BInBlocks128KiB", {768, 0x20000, 16}, false}),
    [](const testing::TestParamInfo<LayoutCase>& testInfo) { return testInfo.param.name; });

// A sector request declares the sector number as its buffer's size; a kernel that checks the
// caller's buffers against the declared sizes must find all of them inside the buffer.
std::uint32_t allocatedBufferSize = 0;
std::uint8_t* RecordingAllocator(std::uint32_t size) {
  allocatedBufferSize = size;
  return AllocateSectorBuffer(size);
}

TEST(ProgramImageTest, TheSectorBufferCoversEveryDeclaredSize) {
  for (const sim::NorGeometry geometry : {SMALL, COARSE}) {
    Board board(geometry);
    // Into flash 2, so that the sector numbers restart there too.
    const Bytes image = Image(static_cast<std::uint32_t>(geometry.ChipBytes()));
    allocatedBufferSize = 0;
    ASSERT_TRUE(board.Program(image, RecordingAllocator));
    const std::uint32_t sectorsPerChip =
        static_cast<std::uint32_t>(geometry.ChipBytes() / geometry.sectorSize);
    EXPECT_GE(allocatedBufferSize, geometry.sectorSize);
    // The highest sector number declared is the last of flash 1, sectorsPerChip - 1.
    EXPECT_GE(allocatedBufferSize, sectorsPerChip - 1);
    EXPECT_EQ(board.Requests(1, FLASH_IOCTL_WRITE_SECTOR, sectorsPerChip - 1), 1u);
  }
}

TEST(ProgramImageTest, NoSectorBufferLeavesTheOldImageInPlace) {
  Board board(SMALL);
  const auto noMemory = [](std::uint32_t) -> std::uint8_t* { return nullptr; };
  EXPECT_FALSE(board.Program(Image(2 * BLOCK), noMemory));
  EXPECT_EQ(board.output(), "Out of memory!!!\n");
  for (std::uint32_t chip = 1; chip <= 2; ++chip) {
    EXPECT_EQ(board.Requests(chip, FLASH_IOCTL_ERASE_BLOCK), 0u);
    EXPECT_EQ(board.Requests(chip, FLASH_IOCTL_WRITE_SECTOR), 0u);
  }
  board.ExpectChipsUnchanged();
}

}  // namespace
}  // namespace fw
