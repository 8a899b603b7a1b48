// The runner's pieces: its command line, the settings-file checks, the block map of show and the
// history's lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/arm_cpu.h"
#include "emulator/unicorn_version.h"
#include "flash/flash_control.h"
#include "platform/crc32.h"
#include "platform/host/text.h"
#include "tools/device_time_text.h"
#include "tools/fault_reach.h"
#include "tools/flash_map.h"
#include "tools/nearest_name.h"
#include "tools/options.h"
#include "tools/recording_console.h"
#include "tools/run_history.h"
#include "tools/settings_files.h"
#include "tools/version_text.h"

namespace fw::tools {
namespace {

// --- Command line ---

struct ParseCase {
  std::vector<std::string_view> args;
  std::string error;  // a part of the expected error; empty: parses
  std::string dir = {};
  std::string argumentText = {};
};

TEST(ParseOptionsTest, ParsesOrNamesTheFault) {
  const ParseCase cases[] = {
      {{"run", "--", "-s"}, "", "", "-s"},
      {{"run", "--", "  -s"}, "", "", "  -s"},  // leading blanks reach the updater
      {{"run", "--", "a", "", "b"}, "", "", "a  b"},
      {{"run", "--device=d", "--", "--device", "x"}, "", "d", "--device x"},
      {{"run", "--device", "d", "--no-wait"}, "", "d"},
      {{"init", "--legacy", "d"}, "", "d"},
      {{"init", "--", "-d"}, "", "-d"},
      {{"init", "--help"}, ""},  // help needs no DIR
      {{}, "no command"},
      {{"frob"}, "unknown command 'frob'"},
      {{"init"}, "missing DIR"},
      {{"init", ""}, "DIR is empty"},
      {{"init", "a", "b"}, "unexpected argument 'b'"},
      {{"init", "--device", "d"}, "unknown option '--device'"},
      {{"run", "x"}, "after '--'"},
      {{"run", "--device"}, "--device needs a DIR"},
      {{"run", "--device="}, "non-empty DIR"},
      {{"run", "--no-wait=1"}, "takes no value"},
      {{"run", "--fault", "power:x"}, "power:x"},
      {{"--version"}, ""},
      {{"--version", "run"}, "--version takes nothing after it"},
      {{"run", "--pace", "1"}, ""},
      {{"run", "--pace=0.5"}, ""},
      {{"run", "--pace", "0"}, "FACTOR must be a number from 0.01"},
      {{"run", "--pace", "-1"}, "FACTOR must be"},
      {{"run", "--pace", "1e3"}, "FACTOR must be"},
      {{"run", "--pace", "inf"}, "FACTOR must be"},
      {{"run", "--pace", "2x"}, "FACTOR must be"},
      {{"init", "a\nb", "c"}, "'c'"},
      {{"show", "--json", "a", "--check", "b"}, "", "a"},  // show takes a fleet
      {{"show", "a", ""}, "show: DIR is empty"},
      {{"run", "--a\nb"}, "'--a\\x0ab'"},  // an error stays on one line
      // Given twice is refused, not the last one taken; --fault alone repeats.
      {{"run", "--device", "a", "--device", "b"}, "--device given twice"},
      {{"run", "--device=a", "--device", "a"}, "--device given twice"},
      {{"run", "--no-wait", "--no-wait"}, "--no-wait given twice"},
      {{"init", "--legacy", "--legacy", "d"}, "--legacy given twice"},
      {{"payload", "--extract", "a", "--extract=b"}, "--extract given twice"},
      {{"run", "--fault", "power:1", "--fault", "power:2"}, ""},
      // Each usage error suggests the likely fix.
      {{"run", "d1"}, "did you mean --device d1?"},
      {{"run", "-s"}, "the updater's own switch goes after --: run ... -- -s"},
      {{"run", "--silent"}, "goes after --: run ... -- -s"},
      {{"run", "/s"}, "goes after --: run ... -- -s"},
      {{"run", "--devcie", "d"}, "unknown option '--devcie' for run; did you mean --device?"},
      {{"run", "--no-wiat"}, "did you mean --no-wait?"},
      {{"run", "--pase=2"}, "did you mean --pace?"},
      {{"payload", "--extarct", "d"}, "did you mean --extract?"},
      {{"init", "--legasy", "d"}, "did you mean --legacy?"},
      {{"init", "--device", "d"}, "it is an option of run"},
      {{"rnu"}, "unknown command 'rnu'; did you mean run?"},
      {{"shwo", "d"}, "did you mean show?"},
  };
  for (const ParseCase& c : cases) {
    const Expected<Options> options = ParseOptions(c.args);
    std::string label;
    for (std::string_view arg : c.args) label += "[" + std::string(arg) + "]";
    if (c.error.empty()) {
      ASSERT_TRUE(options) << label << ": " << options.error();
      EXPECT_EQ(options->dir, c.dir) << label;
      EXPECT_EQ(options->argumentText, c.argumentText) << label;
    } else {
      ASSERT_FALSE(options) << label;
      const std::string& error = options.error();
      EXPECT_NE(error.find(c.error), std::string::npos) << label << ": " << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << label << ": " << error;
    }
  }
}

// "help [COMMAND]" asks for the same text as "COMMAND --help".
TEST(ParseOptionsTest, HelpAsACommandNamesTheCommandToDescribe) {
  const struct {
    std::vector<std::string_view> args;
    Command command;
    std::string error;  // a part of the expected error; empty: parses
  } cases[] = {
      {{"help"}, Command::None, ""},
      {{"help", "run"}, Command::Run, ""},
      {{"help", "inspect"}, Command::Inspect, ""},
      {{"help", "--help"}, Command::None, ""},
      {{"help", "rnu"}, Command::None, "unknown command 'rnu'; did you mean run?"},
      {{"help", "run", "show"}, Command::None, "help takes one COMMAND at most"},
  };
  for (const auto& c : cases) {
    const Expected<Options> options = ParseOptions(c.args);
    const std::string label = c.args.size() > 1 ? std::string(c.args[1]) : "help alone";
    if (c.error.empty()) {
      ASSERT_TRUE(options) << label << ": " << options.error();
      EXPECT_TRUE(options->help) << label;
      EXPECT_EQ(options->command, c.command) << label;
    } else {
      ASSERT_FALSE(options) << label;
      EXPECT_NE(options.error().find(c.error), std::string::npos) << options.error();
    }
  }
}

TEST(ParseOptionsTest, SuggestsNothingForAWordFarFromEveryName) {
  for (const std::vector<std::string_view>& args : std::vector<std::vector<std::string_view>>{
           {"run", "--x"}, {"run", "--frobnicate"}, {"frob"}}) {
    const Expected<Options> options = ParseOptions(args);
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error().find("did you mean"), std::string::npos) << options.error();
  }
}

TEST(NearestNameTest, CountsEditsAndTakesOnlyANearName) {
  EXPECT_EQ(EditDistance("--device", "--device"), 0U);
  EXPECT_EQ(EditDistance("--devcie", "--device"), 1U);  // a swap of neighbours is one edit
  EXPECT_EQ(EditDistance("", "abc"), 3U);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3U);
  const std::string_view names[] = {"--pace", "--trace", "--device"};
  EXPECT_EQ(NearestName("--tace", names), "--pace");  // a tie: the first
  EXPECT_EQ(NearestName("--trac", names), "--trace");
  EXPECT_EQ(NearestName("-p", names), "");
  EXPECT_EQ(NearestName("--zzzzzz", names), "");
}

TEST(ParseOptionsTest, KeepsEveryFaultInOrder) {
  const std::vector<std::string_view> args{"run", "--fault", "erase:1:7", "--fault=power:1000"};
  const Expected<Options> options = ParseOptions(args);
  ASSERT_TRUE(options) << options.error();
  ASSERT_EQ(options->faults.size(), 2u);
  EXPECT_EQ(options->faults[0].kind, sim::FaultKind::Erase);
  EXPECT_EQ(options->faults[0].place, 7u);
  EXPECT_EQ(options->faults[1].kind, sim::FaultKind::Power);
  EXPECT_EQ(options->faults[1].place, 1000u);
}

// --- Faults that cannot strike ---

// The board's chips and an image of 130 blocks and one byte: 131 blocks, 6 to 127 of flash 1 and
// 0 to 8 of flash 2; sectors 1536 to 32767 of flash 1 and 0 to 2048 of flash 2.
constexpr std::uint32_t REACH_IMAGE = 130 * 0x20000 + 1;

TEST(CheckFaultReachTest, RefusesEveryPlaceTheUpdateNeverTouches) {
  struct Case {
    std::string_view fault;
    bool legacy;
    bool strikes;
  };
  const Case cases[] = {
      {"erase:1:5", false, false},    {"erase:1:6", false, true},
      {"erase:1:127", false, true},   {"erase:1:128", false, false},
      {"erase:2:8", false, true},     {"erase:2:9", false, false},
      {"write:1:1535", false, false}, {"write:1:1536", false, true},
      {"read:1:32767", false, true},  {"flip:2:2048", false, true},
      {"write:2:2049", false, false}, {"read:2:40000", false, false},
      {"nand:5", true, true},         {"nand:5", false, false},
      {"power:4000000", false, true}, {"powerfile:9", false, true},
      {"end:4000000", false, true},
  };
  for (const Case& c : cases) {
    const Expected<sim::Fault> fault = sim::ParseFault(c.fault);
    ASSERT_TRUE(fault) << fault.error();
    const sim::Fault faults[] = {*fault};
    const Expected<void> reachable =
        CheckFaultReach(faults, UpdateReach{{}, REACH_IMAGE, c.legacy});
    EXPECT_EQ(reachable.ok(), c.strikes)
        << c.fault << (c.legacy ? " (legacy)" : "") << ": " << reachable.error();
  }
}

TEST(CheckFaultReachTest, NamesTheFirstFaultAndTheRangeThatStrikes) {
  std::vector<sim::Fault> faults;
  for (std::string_view text : {"erase:1:6", "erase:1:999", "write:2:40000"}) {
    const Expected<sim::Fault> fault = sim::ParseFault(text);
    ASSERT_TRUE(fault) << fault.error();
    faults.push_back(*fault);
  }
  EXPECT_EQ(CheckFaultReach(faults, UpdateReach{{}, REACH_IMAGE, false}).error(),
            "fault \"erase:1:999\" cannot strike: flash 1 has blocks 0 to 127, and the update "
            "erases blocks 6 to 127 of them");
  faults.erase(faults.begin() + 1);
  EXPECT_EQ(CheckFaultReach(faults, UpdateReach{{}, REACH_IMAGE, false}).error(),
            "fault \"write:2:40000\" cannot strike: flash 2 has sectors 0 to 32767, and the "
            "update writes sectors 0 to 2048 of them");
  // An image the updater refuses as too large touches nothing.
  EXPECT_EQ(CheckFaultReach(faults, UpdateReach{{}, IMAGE_AREA_LIMIT + 1, false}).error(),
            "fault \"erase:1:6\" cannot strike: flash 1 has blocks 0 to 127, and the update "
            "erases none of them");
}

// --- Version ---

// A console that lets everything go: the transcript is all that is kept.
class NoConsole final : public sim::SimConsole {
 public:
  void Write(std::string_view) override {}
  int ReadByte() override { return -1; }
};

TEST(RecordingConsoleTest, KeepsAShortTranscriptWholeAndALongOnesBeginningAndEnd) {
  NoConsole screen;
  RecordingConsole shortRun(screen);
  shortRun.Write("Current Version is V1.1\n");
  shortRun.Write("done");
  EXPECT_EQ(shortRun.transcript(), "Current Version is V1.1\ndone");

  // Eight megabytes in lines that each say where they are.
  RecordingConsole longRun(screen);
  std::size_t written = 0;
  for (int i = 0; written < (8u << 20); ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    longRun.Write(line);
    written += line.size();
  }
  longRun.Write("the end");
  const std::string& kept = longRun.transcript();
  EXPECT_LE(kept.size(), RecordingConsole::KEPT_HEAD + 2 * RecordingConsole::KEPT_TAIL + 100);
  EXPECT_TRUE(kept.starts_with("line 0\nline 1\n"));
  EXPECT_TRUE(kept.ends_with("\nthe end"));
  EXPECT_NE(kept.find(" bytes of console output left out ...]\n"), std::string::npos);
}

TEST(VersionTextTest, GivesThePayloadsModelAndVersionAsTheUpdaterShowsThem) {
  const std::string description = "\"Version\"=\"V2.0\"\r\n\"ModelName\"=\"VX-1\"\r\n";
  const MemoryPayloadStore store({{u"FIRMWARE", FIRMWARE_DESCRIPTION_ID,
                                   reinterpret_cast<const std::uint8_t*>(description.data()),
                                   static_cast<std::uint32_t>(description.size())}});
  // The last lines say whether this build runs ARM programs, on which Unicorn, and what an old
  // one costs: that depends on the build and the library it loads.
  const std::optional<emulator::UnicornVersion> unicorn = emulator::LoadedUnicornVersion();
  const bool slow = unicorn && (unicorn->major < 2 || (unicorn->major == 2 && unicorn->minor == 0));
  const std::string cpu =
      emulator::CpuAvailable()
          ? "run --program: ARM programs run on " + emulator::CpuName() + "\n" +
                (slow ? "run --program: " + emulator::SlowStoresNote(*unicorn) + "\n" : "")
          : "run --program: not in this build (no Unicorn)\n";
  EXPECT_EQ(emulator::CpuAvailable(), unicorn.has_value());
  EXPECT_EQ(VersionText("1.2.3", store),
            "fwupdate-sim (fwupdate 1.2.3)\npayload: model VX-1, version V2.0\n" + cpu);
  EXPECT_EQ(VersionText("1.2.3", MemoryPayloadStore()),
            "fwupdate-sim (fwupdate 1.2.3)\npayload: model (none), version (none)\n" + cpu);
}

// --- Device time ---

TEST(DeviceTimeTextTest, SaysADurationAsAPersonWould) {
  const struct {
    std::uint64_t micros;
    std::string_view text;
  } cases[] = {
      {0, "under a second"},
      {499999, "under a second"},
      {500000, "about 1 s"},
      {59499999, "about 59 s"},
      {59500000, "about 1 min"},
      {290000000, "about 4 min 50 s"},
      {3599400000, "about 59 min 59 s"},
      {3599500000, "about 1 h"},
      {3929000000, "about 1 h 5 min"},
      {90000000000, "about 25 h"},
  };
  for (const auto& c : cases) EXPECT_EQ(AboutDuration(c.micros), c.text) << c.micros;
}

TEST(DeviceTimeTextTest, NamesWhatTheTimeWentOn) {
  sim::DeviceTime time;
  EXPECT_EQ(DeviceTimeLine(time),
            "on the device: under a second (no flash requests; the timing model is in the "
            "device's state)");
  time = {1, 2, 2, 2048, 900, 265000000};
  EXPECT_EQ(DeviceTimeLine(time),
            "on the device: about 4 min 25 s (1 block erase, 2 sector writes, 2 sector reads, "
            "2048 NAND block erases, 900 ms of pauses; the timing model is in the device's state)");
  time = {0, 0, 0, 0, 3400, 3400000};
  EXPECT_EQ(DeviceTimeLine(time),
            "on the device: about 3 s (3 s of pauses; the timing model is in the device's state)");
}

// --- Settings files ---

struct LanCase {
  std::uint32_t number;
  std::vector<std::uint8_t> bytes;
  std::string reason;  // a part of the expected reason; empty: valid
};

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(SettingsFilesTest, AcceptsTheFormatAndNamesEachFault) {
  std::vector<std::uint8_t> odd = Utf16Le(u"Y\n");
  odd.push_back(0);
  const LanCase cases[] = {
      {2, Utf16Le(u"N\n192.168.4.127\n255.255.255.0\n\n\n\n"), ""},
      {1, Utf16Le(u"Y\n\n\n\n\n\n"), ""},
      {1, Utf16Le(u"Y\n"), ""},                        // lan1's default
      {3, Utf16Le(u"N\n\xD83D\xDE00\n\n\n\n\n"), ""},  // a surrogate pair is fine
      {2, Utf16Le(u"Y\n"), "1 line, not 6"},
      {1, Utf16Le(u"N\n"), "1 line, not 6 (or the single line Y)"},
      {2, {}, "0 lines, not 6"},
      {2, Utf16Le(u"N\n\n\n\n\n\n\n"), "7 lines, not 6"},
      {2, odd, "odd byte count (5 bytes)"},
      {2, Utf16Le(u"\xFEFFN\n\n\n\n\n\n"), "byte-order mark"},
      {2, {0xFE, 0xFF, 0, 'N', 0, '\n'}, "byte-order mark"},
      {2, Utf16Le(u"N\n1.2.3.4\r\n\n\n\n\n"), "carriage return in line 2"},
      {2, Utf16Le(std::u16string(u"N\n\n\0\n\n\n\n", 8)), "zero character in line 3"},
      {2, Utf16Le(u"N\n\xD83D\n\n\n\n\n"), "unpaired surrogate) in line 2"},
      {2, Utf16Le(u"N\n\n\n\n\n\xDE00\n"), "unpaired surrogate) in line 6"},
      {2, Utf16Le(u"N\n\n\n\n\n\nWINS"), "line 7 does not end in a line feed"},
      // 8-bit text is named by its encoding, whatever its length or mark.
      {2, Bytes("N\n192.168.4.127\n255.255.255.0\n\n\n\n"), "8-bit text (UTF-8 or ASCII)"},
      {2, Bytes("N\n10.0.0.1\n255.0.0.0\n\n\n\n"), "8-bit text (UTF-8 or ASCII)"},
      {1, Bytes("\xEF\xBB\xBFY\n"), "8-bit text (UTF-8 or ASCII), not the UTF-16LE"},
      {2, Bytes("N\n\xC3\xA9\n\n\n\n\n"), "8-bit text"},
      {2, Utf16Le(u"y\n\n\n\n\n\n"), "line 1 (DHCP) is \"y\""},
      {2, Utf16Le(u"Y\n\n\n10.0.0.1\n\n\n"), "line 4 (gateway) is not empty"},
  };
  for (const LanCase& c : cases) {
    const Expected<std::vector<std::u16string>> lines = SplitSettingsText(c.bytes);
    const std::string reason = !lines ? lines.error() : CheckLanLines(c.number, *lines).error();
    if (c.reason.empty()) {
      EXPECT_EQ(reason, "") << "lan" << c.number << " of " << c.bytes.size() << " bytes";
    } else {
      EXPECT_NE(reason.find(c.reason), std::string::npos)
          << "expected \"" << c.reason << "\", got \"" << reason << "\"";
    }
  }
}

TEST(SettingsFilesTest, SplitsLinesWithoutTheirLineFeeds) {
  const Expected<std::vector<std::u16string>> lines =
      SplitSettingsText(Utf16Le(u"A=B\n=\n%s=\xD83D\xDE00\n"));
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(*lines, (std::vector<std::u16string>{u"A=B", u"=", u"%s=\xD83D\xDE00"}));
}

// --- Block map and image check ---

// 1 MiB chips of 64 KiB blocks and 512-byte sectors: flash 1 has 12 reserved blocks (up to
// 0xC0000) and 4 for the image; flash 2's last block lies beyond 0xFDFFFF only on a larger
// chip, so all 16 of its blocks are usable.
class FlashMapTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t CHIP = 0x100000;
  static constexpr std::uint32_t BLOCK = 0x10000;
  static constexpr std::uint32_t START = 0xC0000;

  FlashMapTest() : chip1(CHIP, 0x5A), chip2(CHIP, 0x5A) {
    // 5 blocks and 700 bytes: 4 blocks on flash 1, then a block and 700 bytes on flash 2.
    image.resize(5 * BLOCK + 700);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  }

  FlashView View() const { return {chip1, chip2, 512, BLOCK, image}; }

  // What the updater leaves: the image blocks erased, then the image and its filler written.
  void Program() {
    std::fill(chip1.begin() + START, chip1.end(), 0xFF);
    std::fill(chip2.begin(), chip2.begin() + std::ptrdiff_t{2} * BLOCK, 0xFF);
    std::copy(image.begin(), image.begin() + (CHIP - START), chip1.begin() + START);
    std::copy(image.begin() + (CHIP - START), image.end(), chip2.begin());
  }

  std::vector<std::uint8_t> chip1, chip2, image;
};

TEST_F(FlashMapTest, AProgrammedImageIsVerifiedAndMapped) {
  EXPECT_FALSE(CheckImage(View()).verified);
  Program();
  const ImageCheck check = CheckImage(View());
  EXPECT_TRUE(check.verified);
  EXPECT_EQ(check.lastChip, 2u);
  EXPECT_EQ(check.lastOffset, BLOCK + 699u);
  const ChipsReading reading = ReadChips(View(), false);
  EXPECT_EQ(reading.maps[0], std::string(12, '#') + "====");
  EXPECT_EQ(reading.maps[1], "==" + std::string(14, 'o'));
  EXPECT_FALSE(reading.survey.crc32) << "a checksum not asked for";
}

TEST_F(FlashMapTest, NamesTheFirstDifferenceInTheImageOrItsFiller) {
  struct Case {
    std::uint32_t chip;
    std::uint32_t offset;
    std::uint8_t value;
    std::uint64_t imageOffset;
    std::string map1, map2;
  };
  const Case cases[] = {
      {1, START, 0xFF, 0, "############.===", "==" + std::string(14, 'o')},
      {2, 0, 0x01, CHIP - START, std::string(12, '#') + "====", "o=" + std::string(14, 'o')},
      // The last sector's filler (700 bytes into the last block: sector 1 ends at 1024).
      {2, BLOCK + 1023, 0x00, 5 * BLOCK + 1023,
       std::string(12, '#') + "====", "=o" + std::string(14, 'o')},
  };
  for (const Case& c : cases) {
    Program();
    // An erased block: all of its bytes 0xFF.
    if (c.value == 0xFF)
      std::fill(chip1.begin() + c.offset, chip1.begin() + c.offset + BLOCK, 0xFF);
    (c.chip == 1 ? chip1 : chip2)[c.offset] = c.value;
    const ChipsReading reading = ReadChips(View(), false);
    const ImageCheck& check = reading.check;
    EXPECT_FALSE(check.verified);
    EXPECT_EQ(check.chip, c.chip);
    EXPECT_EQ(check.offset, c.offset);
    EXPECT_EQ(check.imageOffset, c.imageOffset);
    EXPECT_EQ(check.chipByte, c.value);
    EXPECT_EQ(reading.maps[0], c.map1);
    EXPECT_EQ(reading.maps[1], c.map2);
  }
}

TEST_F(FlashMapTest, ByteAfterTheFillerDoesNotCount) {
  Program();
  chip2[BLOCK + 1024] = 0x00;  // beyond the last sector: not the image's
  EXPECT_TRUE(CheckImage(View()).verified);
}

TEST_F(FlashMapTest, SurveyCountsTheImagesBlocksAndChecksumsItsLength) {
  // The image spans 6 blocks: 4 of flash 1, 2 of flash 2.
  ImageSurvey survey = ReadChips(View(), true).survey;
  EXPECT_EQ(survey.blocks, 6u);
  EXPECT_EQ(survey.intactBlocks, 0u);
  EXPECT_EQ(survey.erasedBlocks, 0u);
  EXPECT_TRUE(survey.covered);

  Program();
  survey = ReadChips(View(), true).survey;
  EXPECT_EQ(survey.intactBlocks, 6u);
  // Across the chip boundary, over the image's bytes only: not its filler.
  EXPECT_EQ(survey.crc32, Crc32(image.data(), image.size()));

  std::fill(chip1.begin() + START + BLOCK, chip1.begin() + START + std::ptrdiff_t{3} * BLOCK, 0xFF);
  survey = ReadChips(View(), true).survey;
  EXPECT_EQ(survey.intactBlocks, 4u);
  EXPECT_EQ(survey.erasedBlocks, 2u);
  EXPECT_NE(survey.crc32, Crc32(image.data(), image.size()));

  // Chips that end before the image does.
  image.resize(std::size_t{2} * CHIP);
  EXPECT_FALSE(ReadChips(View(), false).survey.covered);
}

// --- History lines ---

TEST(HistoryLineTest, WritesEachFormAndReadsItBack) {
  const std::string time = "2026-12-20T17:25:33Z";
  const std::optional<std::string> none;
  struct Case {
    HistoryEntry entry;
    std::string line;
  };
  const Case cases[] = {
      {{time, RunOutcome::Updated, none, "V1.1", "V1.3", "V1.1"},
       time + " updated \"V1.1\" -> \"V1.3\" (registry \"V1.1\" until the next start)"},
      {{time, RunOutcome::Updated, none, "V1.0", "V1.1", "V1.1"},
       time + " updated \"V1.0\" -> \"V1.1\""},
      {{time, RunOutcome::Unverified, "verify-failed", "V1.1", none, "V1.1"},
       time + " unverified verify-failed \"V1.1\" -> - (registry \"V1.1\")"},
      {{time, RunOutcome::NotRun, "does-not-start", none, none, none},
       time + " not-run does-not-start - -> -"},
      {{time, RunOutcome::Refused, "wrong-model", "a\"b\\c\n", "a\"b\\c\n", "a\"b\\c\n"},
       time + " refused wrong-model \"a\\x22b\\x5Cc\\x0A\" -> \"a\\x22b\\x5Cc\\x0A\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HistoryLine(c.entry), c.line);
    const Expected<HistoryEntry> parsed = ParseHistoryLine(c.line);
    ASSERT_TRUE(parsed) << c.line << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.entry) << c.line;
  }
}

TEST(HistoryLineTest, NamesWhatIsWrongWithALine) {
  const std::string time = "2026-12-20T17:25:33Z ";
  const std::pair<std::string, std::string> cases[] = {
      {"yesterday updated - -> -", "a line starts with the time"},
      {time + "fixed - -> -", "\"fixed\" is no outcome"},
      {time + "refused Wrong - -> -", "a version must be quoted"},
      {time + "refused wrong_model - -> -", "a reason is a word"},
      {time + "updated \"V1.1\" -> \"V1.3\" (registry \"V1.1\")", "until the next start)"},
      {time + "updated \"V1.1\" -> - (registry \"V1.1\" until the next start)",
       "(registry VERSION) at the line's end"},
      {time + "updated \"V1.1\" -> \"V1.3\" and more", "text after the version"},
  };
  for (const auto& [line, error] : cases) {
    const Expected<HistoryEntry> parsed = ParseHistoryLine(line);
    ASSERT_FALSE(parsed) << line;
    EXPECT_NE(parsed.error().find(error), std::string::npos) << line << " gave: " << parsed.error();
  }
}

}  // namespace
}  // namespace fw::tools
