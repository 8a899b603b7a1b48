// The line that says what a Unicorn before 2.1 costs the ARM program, and only there.
#include "emulator/unicorn_version.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fw::emulator {
namespace {

using testing::HasSubstr;

TEST(SlowStoresNote, NamesAnOldVersionAndWhatItCostsOnlyBefore2Point1) {
  struct Case {
    UnicornVersion version;
    const char* note;  // a part of the note, or nullptr for none
  };
  const Case cases[] = {
      {{2, 0}, "Unicorn 2.0 makes each store"},
      {{1, 9}, "Unicorn 1.9 makes each store"},
      {{2, 1}, nullptr},
      {{2, 10}, nullptr},
      {{3, 0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor));
    const std::string note = SlowStoresNote(c.version);
    if (c.note == nullptr) {
      EXPECT_EQ(note, "");
      continue;
    }
    EXPECT_THAT(note, HasSubstr(c.note));
    EXPECT_THAT(note, HasSubstr("about 40x slower"));
    EXPECT_THAT(note, HasSubstr("bash tools/setup.sh installs 2.1"));
    EXPECT_EQ(note.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace fw::emulator
