// Unicorn's library, loaded when the CPU is first needed: a build made with it finds it, and one
// that cannot be used is refused in one line that says why and what to install.
#if defined(FW_HAVE_UNICORN)
#include "emulator/unicorn_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "emulator/arm_cpu.h"

namespace fw::emulator {
namespace {

using testing::HasSubstr;
using testing::Not;

// Were the name the configure found wrong, every test of the CPU would skip rather than fail.
TEST(UnicornLibrary, ABuildMadeWithItLoadsTheOneItWasCompiledAgainst) {
  ASSERT_TRUE(CpuAvailable()) << CpuUnavailableText();
  EXPECT_EQ(CpuUnavailableText(), "");
  unsigned major = 0;
  unsigned minor = 0;
  Unicorn()->version(&major, &minor);
  EXPECT_EQ(major, static_cast<unsigned>(UC_API_MAJOR));
  // The one the configure named: one found in a folder of its own is loaded from there, not the
  // system's of the same name.
  EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor), FW_UNICORN_CONFIGURED_VERSION)
      << "or the library was replaced since the configure: configure again";
}

TEST(UnicornLibrary, OneThatCannotBeUsedIsRefusedInOneLine) {
  struct Case {
    const char* name;
    const char* why;
  };
  const Case cases[] = {
      {"libfw-no-such-library.so.0", "cannot be loaded"},
      // A library, but not Unicorn's.
      {"libc.so.6", "has no uc_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected<UnicornLibrary> library = LoadUnicornLibrary(c.name);
    ASSERT_FALSE(library.ok());
    EXPECT_THAT(library.error(), HasSubstr(c.why));
    EXPECT_THAT(library.error(), HasSubstr(c.name));
    EXPECT_THAT(library.error(), HasSubstr("libunicorn-dev"));
    EXPECT_THAT(library.error(), Not(HasSubstr("\n")));
  }
}

}  // namespace
}  // namespace fw::emulator
#endif
