// Device identification against registries given inline: the model check and the release flag.
#include "device/device_identification.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/test_device.h"

namespace fw {
namespace {

constexpr char EXPECTED_ID[] = "1.3.6.1.4.1.5307.11.2640";

// A registry with the SNMP agent key (when oid is given) and the firmware key, with its
// "Version" value when version is given.
std::string Registry(const std::optional<std::string>& oid,
                     const std::optional<std::string>& version) {
  std::string text = "REGEDIT4\n\n";
  if (oid) {
    text += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SNMP\\RFC1156Agent]\n";
    text += "\"SysObjectID\"=\"" + *oid + "\"\n\n";
  }
  text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK]\n";
  if (version) text += "\"Version\"=\"" + *version + "\"\n";
  text += "\"ModelName\"=\"VX-2650-CE\"\n";
  return text;
}

// Every key opened was closed, and no key that failed to open was closed.
void ExpectKeysBalanced(test::TestDevice& device) {
  EXPECT_EQ(device.platform().registry().OpenKeyCount(), 0u);
  std::size_t opened = 0;
  for (const sim::SimCall& call : test::CallsOf(device, sim::SimOp::OpenRegistryKey)) {
    if (call.result == REG_SUCCESS) ++opened;
  }
  EXPECT_EQ(test::CountCalls(device, sim::SimOp::CloseRegistryKey), opened);
}

struct IdCase {
  const char* name;
  std::optional<std::string> oid;
  bool identified;
};

class IdentifierTest : public testing::TestWithParam<IdCase> {};

TEST_P(IdentifierTest, PrintsTheIdentifierAndAcceptsItOrOneBelowIt) {
  const IdCase& c = GetParam();
  test::TestDeviceOptions options;
  options.registryText = Registry(c.oid, "V1.1");
  test::TestDevice device(options);

  bool legacy = false;
  EXPECT_EQ(IdentifyDevice(device.platform(), legacy), c.identified);
  const std::string idLine = c.oid.value_or("") + "\n";
  EXPECT_EQ(device.output(), c.identified ? idLine + "Current Version is V1.1\n" : idLine);
  EXPECT_FALSE(legacy);
  // A device of another model never has its version read.
  EXPECT_EQ(test::CountCalls(device, sim::SimOp::OpenRegistryKey, u"SOFTWARE\\QUENVIK"),
            c.identified ? 1u : 0u);
  ExpectKeysBalanced(device);
}

INSTANTIATE_TEST_SUITE_P(
    Identifiers, IdentifierTest,
    testing::Values(IdCase{"Expected", EXPECTED_ID, true},
                    IdCase{"SubIdentifier", std::string(EXPECTED_ID) + ".3", true},
                    IdCase{"DeeperSubIdentifier", std::string(EXPECTED_ID) + ".3.1", true},
                    // Other arcs that merely begin with the same characters: other models.
                    IdCase{"OneMoreDigit", std::string(EXPECTED_ID) + "1", false},
                    IdCase{"OneMoreLetter", std::string(EXPECTED_ID) + "x", false},
                    IdCase{"TrailingSpace", std::string(EXPECTED_ID) + " ", false},
                    IdCase{"WithoutLastCharacter", "1.3.6.1.4.1.5307.11.264", false},
                    IdCase{"OtherModel", "1.3.6.1.4.1.5307.11.2641", false},
                    IdCase{"Empty", "", false}, IdCase{"NoAgentKey", std::nullopt, false}),
    [](const testing::TestParamInfo<IdCase>& testInfo) { return testInfo.param.name; });

struct VersionCase {
  const char* name;
  std::optional<std::string> version;
  bool legacy;
  std::string printed;
};

class VersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, FirstReleaseIsExactlyTheFourCharactersV10) {
  const VersionCase& c = GetParam();
  test::TestDeviceOptions options;
  options.registryText = Registry(EXPECTED_ID, c.version);
  test::TestDevice device(options);

  bool legacy = false;
  EXPECT_TRUE(IdentifyDevice(device.platform(), legacy));
  EXPECT_EQ(legacy, c.legacy);
  EXPECT_EQ(device.output(), std::string(EXPECTED_ID) + "\nCurrent Version is " + c.printed + "\n");
  ExpectKeysBalanced(device);
}

const std::string LONGEST_READ = "V1.0" + std::string(125, 'x');  // 129 characters
const std::string TOO_LONG = "V1.0" + std::string(126, 'x');      // 130 characters

INSTANTIATE_TEST_SUITE_P(Versions, VersionTest,
                         testing::Values(VersionCase{"V10", "V1.0", true, "V1.0"},
                                         VersionCase{"V101", "V1.0.1", true, "V1.0.1"},
                                         VersionCase{"V11", "V1.1", false, "V1.1"},
                                         VersionCase{"LowerCase", "v1.0", false, "v1.0"},
                                         VersionCase{"ThreeCharacters", "V1.", false, "V1."},
                                         VersionCase{"Empty", "", false, ""},
                                         VersionCase{"Missing", std::nullopt, false, ""},
                                         VersionCase{"Chars129", LONGEST_READ, true, LONGEST_READ},
                                         VersionCase{"Chars130", TOO_LONG, false, ""}),
                         [](const testing::TestParamInfo<VersionCase>& testInfo) {
                           return testInfo.param.name;
                         });

TEST(IdentifyDeviceTest, NeverClearsTheLegacyFlag) {
  test::TestDeviceOptions options;
  options.registryText = Registry(EXPECTED_ID, "V1.1");
  test::TestDevice device(options);
  bool legacy = true;
  EXPECT_TRUE(IdentifyDevice(device.platform(), legacy));
  EXPECT_TRUE(legacy);
}

TEST(IdentifyDeviceTest, AnIdentifierTooLongToReadCountsAsMissing) {
  test::TestDeviceOptions options;
  options.registryText = Registry(std::string(EXPECTED_ID) + std::string(106, '0'), "V1.0");
  test::TestDevice device(options);
  bool legacy = false;
  EXPECT_FALSE(IdentifyDevice(device.platform(), legacy));
  EXPECT_EQ(device.output(), "\n");
  EXPECT_FALSE(legacy);
  ExpectKeysBalanced(device);
}

}  // namespace
}  // namespace fw
