// The simulated NOR flash driver: the control request contract, NOR programming, the legacy
// requests, injected faults, power loss and the mapped chip files.
#include "platform/sim/nor_flash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "flash/flash_control.h"

namespace fw::sim {
namespace {

// The request codes as the updater sends them: the simulated driver must serve these very codes.
constexpr std::uint32_t GET_SECTOR_SIZE = FLASH_IOCTL_GET_SECTOR_SIZE;
constexpr std::uint32_t GET_BLOCK_SIZE = FLASH_IOCTL_GET_BLOCK_SIZE;
constexpr std::uint32_t GET_BLOCK_COUNT = FLASH_IOCTL_GET_BLOCK_COUNT;
constexpr std::uint32_t ERASE_BLOCK = FLASH_IOCTL_ERASE_BLOCK;
constexpr std::uint32_t WRITE_SECTOR = FLASH_IOCTL_WRITE_SECTOR;
constexpr std::uint32_t READ_SECTOR = FLASH_IOCTL_READ_SECTOR;
constexpr std::uint32_t CLAIM_FLASH = FLASH_IOCTL_CLAIM_FLASH;
constexpr std::uint32_t ERASE_NAND_BLOCK = FLASH_IOCTL_ERASE_NAND_BLOCK;
constexpr std::uint32_t RESTART_DEVICE = FLASH_IOCTL_RESTART_DEVICE;

// 1 MiB chips of 64 KiB blocks: blocks 0 to 11 (sectors 0 to 1535) of flash 1 are reserved.
constexpr NorGeometry SMALL{512, 0x10000, 16};
constexpr std::uint32_t FIRST_IMAGE_BLOCK = 12;
constexpr std::uint32_t FIRST_IMAGE_SECTOR = 1536;

using Bytes = std::vector<std::uint8_t>;

// Old contents with bits both set and clear, so that erasing and programming both show.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + (i >> 9));
  }
  return bytes;
}

// A board over two chips in memory.
struct Board {
  explicit Board(NorGeometry geometry)
      : chip1(Pattern(geometry.ChipBytes(), 1)), chip2(Pattern(geometry.ChipBytes(), 2)) {
    state.geometry = geometry;
  }

  Bytes& chip(std::uint32_t number) { return number == 1 ? chip1 : chip2; }
  Bytes Sector(std::uint32_t number, std::uint32_t sector) {
    const auto start = chip(number).begin() + std::ptrdiff_t{sector} * state.geometry.sectorSize;
    return {start, start + state.geometry.sectorSize};
  }
  Bytes Block(std::uint32_t number, std::uint32_t block) {
    const auto start = chip(number).begin() + std::ptrdiff_t{block} * state.geometry.blockSize;
    return {start, start + state.geometry.blockSize};
  }

  bool Erase(std::uint32_t number, std::uint32_t block) {
    return board.Control(number, ERASE_BLOCK, &block, 4, nullptr, 0) != 0;
  }
  bool Write(std::uint32_t number, std::uint32_t sector, const Bytes& data) {
    return board.Control(number, WRITE_SECTOR, data.data(), sector, nullptr, 0) != 0;
  }
  bool Read(std::uint32_t number, std::uint32_t sector, Bytes* out) {
    return board.Control(number, READ_SECTOR, nullptr, 0, out->data(), sector) != 0;
  }
  bool EraseNand(std::uint32_t block) {
    return board.Control(1, ERASE_NAND_BLOCK, &block, 4, nullptr, 0) != 0;
  }

  DeviceState state;
  Bytes chip1;
  Bytes chip2;
  FlashBoard board{state, chip1, chip2, FaultSet{}};
};

class NorFlashTest : public ::testing::Test {
 protected:
  Board b{SMALL};
};

bool AllBytes(const Bytes& bytes, std::uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t byte) { return byte == value; });
}

// Both chips checked against a model of what the driver should have done, after every request:
// refused requests leave everything as it was, served ones have exactly their effect.
TEST(NorFlashReach, ReservedAndMissingPlacesAreRefusedOnBothChips) {
  // 16 MiB chips of 128 KiB blocks: flash 1 blocks 0 to 5 are reserved, and flash 2 blocks from
  // 127 (starting at 0xFE0000) on.
  Board b{NorGeometry{512, 0x20000, 128}};
  Bytes model1 = b.chip1;
  Bytes model2 = b.chip2;
  struct Case {
    const char* what;
    std::uint32_t chip;
    bool block;  // else a sector
    std::uint32_t number;
    bool served;
  };
  const Case cases[] = {
      {"flash 1 last reserved block", 1, true, 5, false},
      {"flash 1 first image block", 1, true, 6, true},
      {"flash 1 last block", 1, true, 127, true},
      {"flash 1 beyond its end", 1, true, 128, false},
      {"flash 1 last reserved sector", 1, false, 1535, false},
      {"flash 1 first image sector", 1, false, 1536, true},
      {"flash 1 last sector", 1, false, 32767, true},
      {"flash 1 sector beyond its end", 1, false, 32768, false},
      {"flash 1 sector 0", 1, false, 0, false},
      {"flash 2 block 0", 2, true, 0, true},
      {"flash 2 block 0xFDFFFF / blockSize", 2, true, 126, true},
      {"flash 2 first block past 0xFDFFFF", 2, true, 127, false},
      {"flash 2 beyond its end", 2, true, 128, false},
      {"flash 2 sector 0", 2, false, 0, true},
      {"flash 2 last sector below 0xFE0000", 2, false, 32511, true},
      {"flash 2 first sector at 0xFE0000", 2, false, 32512, false},
      {"flash 2 sector beyond its end", 2, false, 32768, false},
      {"flash 2 sector far beyond", 2, false, 0xFFFFFFFF, false},
  };
  const Bytes data = Pattern(512, 0x3C);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes& model = c.chip == 1 ? model1 : model2;
    if (c.block) {
      EXPECT_EQ(b.Erase(c.chip, c.number), c.served);
      if (c.served) {
        std::fill_n(model.begin() + std::ptrdiff_t{c.number} * 0x20000, 0x20000, 0xFF);
      }
    } else {
      EXPECT_EQ(b.Write(c.chip, c.number, data), c.served);
      if (c.served) {
        for (std::size_t i = 0; i < 512; ++i) model[std::size_t{c.number} * 512 + i] &= data[i];
      }
      Bytes buffer(512, 0xA5);
      EXPECT_EQ(b.Read(c.chip, c.number, &buffer), c.served);
      if (c.served) {
        EXPECT_EQ(buffer, b.Sector(c.chip, c.number));
      } else {
        EXPECT_TRUE(AllBytes(buffer, 0xA5));
      }
    }
    EXPECT_TRUE(b.chip1 == model1);
    EXPECT_TRUE(b.chip2 == model2);
  }
}

TEST_F(NorFlashTest, NumberRequestsNeedTheirFourByteBuffer) {
  struct Case {
    std::uint32_t code;
    std::uint32_t chip;
    bool present;
    std::uint32_t size;
    bool served;
  };
  const Case cases[] = {
      {GET_SECTOR_SIZE, 1, true, 4, true},    {GET_SECTOR_SIZE, 2, true, 4, true},
      {GET_SECTOR_SIZE, 1, false, 4, false},  {GET_SECTOR_SIZE, 1, true, 0, false},
      {GET_BLOCK_SIZE, 1, true, 4, true},     {GET_BLOCK_SIZE, 2, true, 4, true},
      {GET_BLOCK_SIZE, 1, false, 4, false},   {GET_BLOCK_SIZE, 1, true, 3, false},
      {GET_BLOCK_COUNT, 1, true, 4, true},    {GET_BLOCK_COUNT, 2, true, 4, true},
      {GET_BLOCK_COUNT, 1, false, 4, false},  {GET_BLOCK_COUNT, 1, true, 8, false},
      {ERASE_BLOCK, 1, true, 4, true},        {ERASE_BLOCK, 1, false, 4, false},
      {ERASE_BLOCK, 1, true, 0, false},       {ERASE_BLOCK, 2, true, 3, false},
      {ERASE_BLOCK, 2, true, 8, false},       {ERASE_NAND_BLOCK, 1, true, 4, true},
      {ERASE_NAND_BLOCK, 1, false, 4, false}, {ERASE_NAND_BLOCK, 1, true, 2, false},
      {ERASE_NAND_BLOCK, 1, true, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << " chip " << c.chip << " size "
                                      << c.size << (c.present ? "" : " no buffer"));
    Board fresh{SMALL};
    const bool numberOut =
        c.code == GET_SECTOR_SIZE || c.code == GET_BLOCK_SIZE || c.code == GET_BLOCK_COUNT;
    // Block 12 of either chip, also as NAND block 12; 8 bytes so an oversized request stays inside.
    std::uint8_t buffer[8] = {FIRST_IMAGE_BLOCK, 0, 0, 0, 0xAB, 0xAB, 0xAB, 0xAB};
    if (numberOut) std::fill(std::begin(buffer), std::end(buffer), 0xAB);
    void* place = c.present ? buffer : nullptr;
    const Bytes block = fresh.Block(c.chip, FIRST_IMAGE_BLOCK);
    const bool served = numberOut
                            ? fresh.board.Control(c.chip, c.code, nullptr, 0, place, c.size) != 0
                            : fresh.board.Control(c.chip, c.code, place, c.size, nullptr, 0) != 0;
    EXPECT_EQ(served, c.served);
    if (numberOut) {
      const std::uint32_t expected = c.code == GET_SECTOR_SIZE  ? SMALL.sectorSize
                                     : c.code == GET_BLOCK_SIZE ? SMALL.blockSize
                                                                : SMALL.blockCount;
      std::uint32_t value = 0;
      std::memcpy(&value, buffer, 4);
      EXPECT_EQ(value, served ? expected : 0xABABABABu);
      EXPECT_EQ(buffer[4], 0xAB);
    } else if (c.code == ERASE_BLOCK) {
      EXPECT_EQ(AllBytes(fresh.Block(c.chip, FIRST_IMAGE_BLOCK), 0xFF), c.served);
      if (!c.served) {
        EXPECT_EQ(fresh.Block(c.chip, FIRST_IMAGE_BLOCK), block);
      }
    } else {
      EXPECT_EQ(fresh.state.nandErased[FIRST_IMAGE_BLOCK], c.served);
    }
  }
}

TEST_F(NorFlashTest, SectorRequestsNeedABufferAndTakeTheNumberFromTheSize) {
  const Bytes data = Pattern(512, 0x77);
  const Bytes before = b.chip2;
  EXPECT_FALSE(b.board.Control(2, WRITE_SECTOR, nullptr, 0, nullptr, 0));
  EXPECT_FALSE(b.board.Control(2, READ_SECTOR, nullptr, 0, nullptr, 0));
  EXPECT_EQ(b.chip2, before);

  // Sector 0 has a size argument of 0, and that is a valid request.
  ASSERT_TRUE(b.Erase(2, 0));
  ASSERT_TRUE(b.Write(2, 0, data));
  Bytes back(512, 0);
  ASSERT_TRUE(b.Read(2, 0, &back));
  EXPECT_EQ(back, data);
  EXPECT_EQ(b.Sector(2, 0), data);
  EXPECT_EQ(b.Sector(2, 1), Bytes(512, 0xFF));
}

TEST_F(NorFlashTest, ASectorRequestRefusesABufferShorterThanASectorUntouched) {
  ASSERT_TRUE(b.Erase(1, FIRST_IMAGE_BLOCK));
  const Bytes before = b.chip1;
  // One byte more than the request is given, so that a byte touched past it shows.
  Bytes buffer(512, 0x5A);
  const std::span<std::uint8_t> short511(buffer.data(), 511);
  EXPECT_EQ(b.board.Control(1, WRITE_SECTOR, short511, FIRST_IMAGE_SECTOR, {}, 0), 0);
  EXPECT_EQ(b.board.Control(1, READ_SECTOR, {}, 0, short511, FIRST_IMAGE_SECTOR), 0);
  EXPECT_EQ(b.chip1, before);
  EXPECT_EQ(buffer, Bytes(512, 0x5A));
  // A whole sector is served.
  EXPECT_EQ(b.board.Control(1, READ_SECTOR, {}, 0, buffer, FIRST_IMAGE_SECTOR), 1);
  EXPECT_EQ(buffer, Bytes(512, 0xFF));
}

TEST_F(NorFlashTest, ProgrammingOnlyClearsBitsAndEraseSetsThemAll) {
  const Bytes first = Pattern(512, 0x0F);
  const Bytes second = Pattern(512, 0xF0);
  const Bytes neighbour = b.Block(1, FIRST_IMAGE_BLOCK + 1);
  ASSERT_TRUE(b.Erase(1, FIRST_IMAGE_BLOCK));
  EXPECT_TRUE(AllBytes(b.Block(1, FIRST_IMAGE_BLOCK), 0xFF));
  EXPECT_EQ(b.Block(1, FIRST_IMAGE_BLOCK + 1), neighbour);

  Bytes back(512);
  ASSERT_TRUE(b.Write(1, FIRST_IMAGE_SECTOR, first));
  ASSERT_TRUE(b.Read(1, FIRST_IMAGE_SECTOR, &back));
  EXPECT_EQ(back, first);

  // Written again without an erase: a bit can fall but never rise.
  ASSERT_TRUE(b.Write(1, FIRST_IMAGE_SECTOR, second));
  ASSERT_TRUE(b.Read(1, FIRST_IMAGE_SECTOR, &back));
  Bytes anded(512);
  for (std::size_t i = 0; i < 512; ++i) anded[i] = first[i] & second[i];
  EXPECT_EQ(back, anded);
  EXPECT_NE(back, second);

  ASSERT_TRUE(b.Erase(1, FIRST_IMAGE_BLOCK));
  ASSERT_TRUE(b.Write(1, FIRST_IMAGE_SECTOR, second));
  ASSERT_TRUE(b.Read(1, FIRST_IMAGE_SECTOR, &back));
  EXPECT_EQ(back, second);
}

TEST_F(NorFlashTest, UnknownCodesFailAndChangeNothing) {
  const Bytes chip1 = b.chip1;
  const Bytes chip2 = b.chip2;
  for (const std::uint32_t code :
       {0u, 1u, 239u, 241u, 250u, 264u, 7999u, 8001u, 8012u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    std::uint32_t in = FIRST_IMAGE_BLOCK;
    std::uint32_t out = 0xABABABAB;
    EXPECT_EQ(b.board.Control(1, code, &in, 4, &out, 4), 0);
    EXPECT_EQ(b.board.Control(2, code, &in, 4, &out, 4), 0);
    EXPECT_EQ(out, 0xABABABABu);
  }
  EXPECT_EQ(b.chip1, chip1);
  EXPECT_EQ(b.chip2, chip2);
  EXPECT_EQ(b.state.claimMarker, 0u);
  EXPECT_EQ(b.state.restarts, 0u);
}

TEST_F(NorFlashTest, ClaimWaitsForTheMarkerToClear) {
  struct Case {
    const char* what;
    std::uint32_t marker;
    bool hook;
    int clearAtPoll;   // the poll at which the marker clears; 0: never
    int giveUpAtPoll;  // the poll that answers false; 0: never
    bool served;
    int polls;
    std::uint32_t markerAfter;
  };
  const Case cases[] = {
      {"marker clear", 0, true, 0, 0, true, 0, 0xFFFFFFFF},
      {"cleared after three polls", 0x1234, true, 3, 0, true, 3, 0xFFFFFFFF},
      {"the wait given up", 0x1234, true, 0, 2, false, 2, 0x1234},
      {"no hook", 0x1234, false, 0, 0, false, 0, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board fresh{SMALL};
    fresh.state.claimMarker = c.marker;
    int polls = 0;
    if (c.hook) {
      fresh.board.claimWait = [&] {
        ++polls;
        if (polls == c.clearAtPoll) fresh.state.claimMarker = 0;
        return polls != c.giveUpAtPoll;
      };
    }
    EXPECT_EQ(fresh.board.Control(1, CLAIM_FLASH, nullptr, 0, nullptr, 0) != 0, c.served);
    EXPECT_EQ(polls, c.polls);
    EXPECT_EQ(fresh.state.claimMarker, c.markerAfter);
  }
}

TEST_F(NorFlashTest, RestartIsArmedOnEachRequest) {
  EXPECT_NE(b.board.Control(1, RESTART_DEVICE, nullptr, 0, nullptr, 0), 0);
  EXPECT_NE(b.board.Control(1, RESTART_DEVICE, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(b.state.restarts, 2u);
}

TEST_F(NorFlashTest, NandFormatCompletesOnceEveryBlockIsErased) {
  int formats = 0;
  b.board.onNandFormatted = [&] { ++formats; };
  EXPECT_FALSE(b.EraseNand(2048));
  // Every block but the last, block 0 twice: not a format yet.
  for (std::uint32_t block = 0; block < 2047; ++block) ASSERT_TRUE(b.EraseNand(block));
  ASSERT_TRUE(b.EraseNand(0));
  EXPECT_EQ(formats, 0);
  EXPECT_EQ(b.state.nandFormats, 0u);

  ASSERT_TRUE(b.EraseNand(2047));
  EXPECT_EQ(formats, 1);
  EXPECT_EQ(b.state.nandFormats, 1u);
  EXPECT_EQ(std::count(b.state.nandErased.begin(), b.state.nandErased.end(), true), 0);

  ASSERT_TRUE(b.EraseNand(7));
  EXPECT_EQ(formats, 1);
  EXPECT_TRUE(b.state.nandErased[7]);
}

enum class Op { Erase, Write, Read, Nand };
enum class Outcome { Normal, Faulted, Other };

// Issues one request and tells whether it had its normal effect, exactly the fault's effect, or
// something else. The fault's effect: nothing changed and the request failed; for a flip, a
// served read with one bit wrong in the copy and none on the chip.
Outcome Attempt(Board& b, Op op, std::uint32_t chip, std::uint32_t place) {
  switch (op) {
    case Op::Erase: {
      const Bytes before = b.Block(chip, place);
      const bool served = b.Erase(chip, place);
      const Bytes after = b.Block(chip, place);
      if (served && AllBytes(after, 0xFF)) return Outcome::Normal;
      return !served && after == before ? Outcome::Faulted : Outcome::Other;
    }
    case Op::Write: {
      const Bytes before = b.Sector(chip, place);
      const bool served = b.Write(chip, place, Bytes(512, 0));
      const Bytes after = b.Sector(chip, place);
      if (served && AllBytes(after, 0)) return Outcome::Normal;
      return !served && after == before ? Outcome::Faulted : Outcome::Other;
    }
    case Op::Read: {
      const Bytes chipBefore = b.Sector(chip, place);
      Bytes buffer(512, 0xA5);
      const bool served = b.Read(chip, place, &buffer);
      if (b.Sector(chip, place) != chipBefore) return Outcome::Other;
      if (served && buffer == chipBefore) return Outcome::Normal;
      if (!served) return AllBytes(buffer, 0xA5) ? Outcome::Faulted : Outcome::Other;
      int flipped = 0;
      for (std::size_t i = 0; i < buffer.size(); ++i) {
        flipped += std::popcount(static_cast<unsigned>(buffer[i] ^ chipBefore[i]));
      }
      return flipped == 1 ? Outcome::Faulted : Outcome::Other;
    }
    case Op::Nand: {
      b.state.nandErased[place] = false;
      const bool served = b.EraseNand(place);
      if (served && b.state.nandErased[place]) return Outcome::Normal;
      return !served && !b.state.nandErased[place] ? Outcome::Faulted : Outcome::Other;
    }
  }
  return Outcome::Other;
}

TEST(NorFlashFaults, EachKindStrikesItsPlaceForItsCount) {
  struct Case {
    const char* text;
    Op op;
  };
  const Case cases[] = {
      {"erase:1:12", Op::Erase},     {"erase:2:13:2", Op::Erase}, {"write:1:1536", Op::Write},
      {"write:2:1600:2", Op::Write}, {"read:1:1600", Op::Read},   {"read:2:1700:1", Op::Read},
      {"flip:1:1536", Op::Read},     {"flip:2:1800:2", Op::Read}, {"nand:5", Op::Nand},
      {"nand:2046:2", Op::Nand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Expected<Fault> fault = ParseFault(c.text);
    ASSERT_TRUE(fault) << fault.error();
    Board b{SMALL};
    b.board.faults() = FaultSet({*fault});
    const std::uint32_t chip = fault->kind == FaultKind::Nand ? 1 : fault->chip;
    // The next place along, and the same place on the other chip, are left alone.
    EXPECT_EQ(Attempt(b, c.op, chip, fault->place + 1), Outcome::Normal);
    if (c.op != Op::Nand) {
      EXPECT_EQ(Attempt(b, c.op, 3 - chip, fault->place), Outcome::Normal);
    }
    const std::uint32_t struck = fault->times == 0 ? 4 : fault->times;
    for (std::uint32_t attempt = 0; attempt < 4; ++attempt) {
      SCOPED_TRACE(attempt);
      EXPECT_EQ(Attempt(b, c.op, chip, fault->place),
                attempt < struck ? Outcome::Faulted : Outcome::Normal);
    }
  }
}

// The power fault and the end fault strike at the same request; only the power fault is a cut.
TEST(NorFlashPower, PowerFailsOrTheProcessEndsAtTheRequestAfterTheCount) {
  // Five flash requests among requests that do not count.
  struct Request {
    std::uint32_t code;
    std::uint32_t number;
  };
  const Request run[] = {
      {GET_SECTOR_SIZE, 0},
      {ERASE_BLOCK, FIRST_IMAGE_BLOCK},
      {CLAIM_FLASH, 0},
      {WRITE_SECTOR, 1536},
      {READ_SECTOR, 1536},
      {GET_BLOCK_COUNT, 0},
      {ERASE_NAND_BLOCK, 0},
      {RESTART_DEVICE, 0},
      {ERASE_BLOCK, FIRST_IMAGE_BLOCK + 1},
      {GET_BLOCK_SIZE, 0},
  };
  for (const FaultKind kind : {FaultKind::Power, FaultKind::End}) {
    for (std::uint32_t count = 0; count <= 5; ++count) {
      const bool power = kind == FaultKind::Power;
      SCOPED_TRACE((power ? "power:" : "end:") + std::to_string(count));
      Board b{SMALL};
      int losses = 0;
      b.board.onPowerLoss = [&] { ++losses; };
      b.board.faults() = FaultSet({Fault{kind, 0, count, 0}});
      std::uint32_t flashRequests = 0;
      for (const Request& request : run) {
        const bool flash = request.code == ERASE_BLOCK || request.code == WRITE_SECTOR ||
                           request.code == READ_SECTOR || request.code == ERASE_NAND_BLOCK;
        if (flash) ++flashRequests;
        const bool powered = flashRequests <= count;
        Bytes sector(512, 0xA5);
        std::uint32_t number = request.number;
        const void* in =
            request.code == WRITE_SECTOR ? static_cast<const void*>(sector.data()) : &number;
        const std::uint32_t inSize = request.code == WRITE_SECTOR ? request.number : 4;
        const std::uint32_t outSize = request.code == READ_SECTOR ? request.number : 4;
        const Bytes chip1 = b.chip1;
        const std::vector<bool> nandErased = b.state.nandErased;
        const std::uint32_t restarts = b.state.restarts;
        const bool served = b.board.Control(1, request.code, in, inSize, sector.data(), outSize);
        EXPECT_EQ(served, powered) << "code " << request.code;
        if (!powered) {
          EXPECT_EQ(b.chip1, chip1);
          EXPECT_TRUE(AllBytes(sector, 0xA5));
          EXPECT_EQ(b.state.nandErased, nandErased);
          EXPECT_EQ(b.state.restarts, restarts);
        }
      }
      EXPECT_EQ(b.board.poweredOff(), power && count < 5);
      EXPECT_EQ(b.board.processEnded(), !power && count < 5);
      EXPECT_EQ(losses, power && count < 5 ? 1 : 0);
      EXPECT_EQ(b.board.flashRequests(), std::min(count, 5u));
      if (!power) continue;
      b.board.CutPower();
      EXPECT_TRUE(b.board.poweredOff());
      EXPECT_EQ(losses, 1);
    }
  }
}

}  // namespace
}  // namespace fw::sim
