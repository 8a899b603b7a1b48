// Fault texts parsed and described, and the counting of the requests a fault strikes.
#include "platform/sim/faults.h"

#include <gtest/gtest.h>

namespace fw::sim {
namespace {

TEST(ParseFault, ReadsEveryKindAndDescribesItBack) {
  struct Case {
    const char* text;
    FaultKind kind;
    std::uint32_t chip;
    std::uint32_t place;
    std::uint32_t times;
    const char* described;  // null: the text itself
  };
  const Case cases[] = {
      {"erase:1:12", FaultKind::Erase, 1, 12, 0, nullptr},
      {"erase:2:0:3", FaultKind::Erase, 2, 0, 3, nullptr},
      {"write:1:1536", FaultKind::Write, 1, 1536, 0, nullptr},
      {"write:2:4294967295:4294967295", FaultKind::Write, 2, 0xFFFFFFFF, 0xFFFFFFFF, nullptr},
      {"read:2:7:1", FaultKind::Read, 2, 7, 1, nullptr},
      {"flip:1:2000", FaultKind::Flip, 1, 2000, 0, nullptr},
      {"nand:2047", FaultKind::Nand, 0, 2047, 0, nullptr},
      {"nand:0:5", FaultKind::Nand, 0, 0, 5, nullptr},
      {"power:0", FaultKind::Power, 0, 0, 0, nullptr},
      {"power:49000", FaultKind::Power, 0, 49000, 0, nullptr},
      {"powerfile:3", FaultKind::PowerFile, 0, 3, 0, nullptr},
      {"end:250", FaultKind::End, 0, 250, 0, nullptr},
      {"erase:1:0012:02", FaultKind::Erase, 1, 12, 2, "erase:1:12:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Expected<Fault> fault = ParseFault(c.text);
    ASSERT_TRUE(fault) << fault.error();
    EXPECT_EQ(fault->kind, c.kind);
    EXPECT_EQ(fault->chip, c.chip);
    EXPECT_EQ(fault->place, c.place);
    EXPECT_EQ(fault->times, c.times);
    EXPECT_EQ(DescribeFault(*fault), c.described ? c.described : c.text);
  }
}

TEST(ParseFault, RefusesMalformedTextsWithOneLineNamingThem) {
  struct Case {
    const char* text;
    const char* names;  // what the error points at
  };
  const Case cases[] = {
      {"", "unknown kind"},
      {"Erase:1:1", "unknown kind"},
      {"burn:1:1", "unknown kind"},
      {"erase", "erase:CHIP:BLOCK[:TIMES]"},
      {"erase:1", "erase:CHIP:BLOCK[:TIMES]"},
      {"erase:1:1:2:3", "erase:CHIP:BLOCK[:TIMES]"},
      {"nand:1:2:3", "nand:BLOCK[:TIMES]"},
      {"power:5:1", "power:COUNT"},
      {"power", "power:COUNT"},
      {"end:5:1", "end:COUNT"},
      {"erase:3:1", "CHIP must be 1 or 2, not 3"},
      {"read:0:1", "CHIP must be 1 or 2, not 0"},
      {"write:x:1", "CHIP \"x\""},
      {"erase:1:", "BLOCK is empty"},
      {"write:1:-1", "SECTOR \"-1\""},
      {"write:1:+1", "SECTOR \"+1\""},
      {"read:1: 1", "SECTOR \" 1\""},
      {"flip:1:12x", "SECTOR \"12x\""},
      {"flip:1:4294967296", "out of range"},
      {"erase:1:1:0", "TIMES must be at least 1"},
      {"erase:1:1:", "TIMES is empty"},
      {"erase:1:1:99999999999", "out of range"},
      {"nand:2048", "beyond the NAND flash"},
      {"powerfile:x", "COUNT \"x\""},
      {"power:", "COUNT is empty"},
      {"erase:1:1\n", "BLOCK \"1\\x0a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Expected<Fault> fault = ParseFault(c.text);
    ASSERT_FALSE(fault);
    const std::string& error = fault.error();
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    if (std::string_view(c.text).find('\n') == std::string_view::npos) {
      EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
    }
  }
}

TEST(FaultSet, StrikesOnlyItsKindChipAndPlaceForItsCount) {
  FaultSet faults({Fault{FaultKind::Erase, 1, 12, 2}, Fault{FaultKind::Read, 2, 7, 0},
                   Fault{FaultKind::Nand, 0, 5, 1}, Fault{FaultKind::Nand, 0, 5, 1}});
  struct Step {
    FaultKind kind;
    std::uint32_t chip;
    std::uint32_t place;
    bool struck;
  };
  const Step steps[] = {
      {FaultKind::Erase, 2, 12, false}, {FaultKind::Erase, 1, 13, false},
      {FaultKind::Write, 1, 12, false}, {FaultKind::Erase, 1, 12, true},
      {FaultKind::Erase, 1, 12, true},  {FaultKind::Erase, 1, 12, false},
      {FaultKind::Read, 2, 7, true},    {FaultKind::Flip, 2, 7, false},
      {FaultKind::Read, 2, 7, true},    {FaultKind::Read, 2, 7, true},
      {FaultKind::Nand, 0, 5, true},    {FaultKind::Nand, 0, 5, true},
      {FaultKind::Nand, 0, 5, false},   {FaultKind::Nand, 0, 4, false},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(faults.Strike(steps[i].kind, steps[i].chip, steps[i].place), steps[i].struck);
  }
}

TEST(FaultSet, PowerLossComesAtTheEarliestCountOfItsForm) {
  const FaultSet none({Fault{FaultKind::Erase, 1, 12, 0}});
  EXPECT_FALSE(none.PowerAfterFlashRequests());
  EXPECT_FALSE(none.PowerAfterFileChanges());

  const FaultSet faults({Fault{FaultKind::Power, 0, 70, 0}, Fault{FaultKind::PowerFile, 0, 4, 0},
                         Fault{FaultKind::Power, 0, 30, 0}, Fault{FaultKind::Erase, 1, 1, 0}});
  EXPECT_EQ(faults.PowerAfterFlashRequests(), 30u);
  EXPECT_EQ(faults.PowerAfterFileChanges(), 4u);
  const FaultSet zero({Fault{FaultKind::Power, 0, 0, 0}});
  EXPECT_EQ(zero.PowerAfterFlashRequests(), 0u);
}

}  // namespace
}  // namespace fw::sim
