// The payload checker: each fault of a BIN image, a description or a folder, named.
#include "payload/payload_checker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "flash/flash_control.h"
#include "payload/payload_folder.h"
#include "tests/support/temp_folder.h"

namespace fw::payload {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t FULL_RECORD = BIN_RECORD_HEADER_SIZE + SYNTHETIC_RECORD_DATA;
// Two full records and a third of 1000 data bytes.
constexpr std::uint32_t IMAGE_SIZE =
    BIN_HEADER_SIZE + 2 * FULL_RECORD + BIN_RECORD_HEADER_SIZE + 1000 + BIN_RECORD_HEADER_SIZE;
constexpr std::uint32_t RECORD2 = BIN_HEADER_SIZE + FULL_RECORD;
constexpr std::uint32_t RECORD3 = BIN_HEADER_SIZE + 2 * FULL_RECORD;
constexpr std::uint32_t CLOSING = IMAGE_SIZE - BIN_RECORD_HEADER_SIZE;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::uint32_t Sum(const Bytes& bytes, std::size_t from, std::size_t count) {
  std::uint32_t sum = 0;
  for (std::size_t i = from; i < from + count; ++i) sum += bytes[i];
  return sum;
}

struct ImageCase {
  const char* name;
  std::function<void(Bytes&)> corrupt;
  std::function<std::string(const Bytes&)> fault;
};

class CheckBinImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(CheckBinImageTest, RejectsWithTheFaultNamed) {
  Bytes image = GenerateBinImage(IMAGE_SIZE, 9);
  ASSERT_EQ(image.size(), IMAGE_SIZE);
  ASSERT_EQ(CheckBinImage(image).error(), "");
  const Bytes original = image;
  GetParam().corrupt(image);
  EXPECT_EQ(CheckBinImage(image).error(), "image.bin: " + GetParam().fault(original));
}

INSTANTIATE_TEST_SUITE_P(
    Corruptions, CheckBinImageTest,
    ::testing::Values(
        ImageCase{"BadSync", [](Bytes& b) { b[5] = 'E'; },
                  [](const Bytes&) {
                    return std::string(
                        "does not begin with the BIN sync bytes \"B000FF\" and a line feed");
                  }},
        ImageCase{"Empty", [](Bytes& b) { b.clear(); },
                  [](const Bytes&) {
                    return std::string(
                        "does not begin with the BIN sync bytes \"B000FF\" and a line feed");
                  }},
        ImageCase{"HeaderCut", [](Bytes& b) { b.resize(10); },
                  [](const Bytes&) {
                    return std::string("header cut short: 10 of its 15 bytes present");
                  }},
        ImageCase{"FlippedDataByte", [](Bytes& b) { b[RECORD2 + 12 + 4321] ^= 0x10; },
                  [](const Bytes& original) {
                    const std::uint32_t sum = Sum(original, RECORD2 + 12, SYNTHETIC_RECORD_DATA);
                    const std::uint32_t flipped =
                        original[RECORD2 + 12 + 4321] & 0x10 ? sum - 0x10 : sum + 0x10;
                    return "record 2 at offset " + std::to_string(RECORD2) + ": checksum " +
                           Hex(sum) + " but the data sum to " + Hex(flipped);
                  }},
        ImageCase{"RecordDataCut", [](Bytes& b) { b.resize(RECORD3 + 12 + 400); },
                  [](const Bytes&) {
                    return "record 3 at offset " + std::to_string(RECORD3) +
                           ": 1000 data bytes, but the file holds only 400 more";
                  }},
        ImageCase{"RecordHeaderCut", [](Bytes& b) { b.resize(RECORD3 + 5); },
                  [](const Bytes&) {
                    return "record 3 at offset " + std::to_string(RECORD3) +
                           ": header cut short: 5 of its 12 bytes present";
                  }},
        ImageCase{"LengthBeyondFourGigabytes",
                  [](Bytes& b) {
                    b[RECORD2 + 4] = b[RECORD2 + 5] = b[RECORD2 + 6] = b[RECORD2 + 7] = 0xFF;
                  },
                  [](const Bytes&) {
                    return "record 2 at offset " + std::to_string(RECORD2) +
                           ": 4294967295 data bytes, but the file holds only " +
                           std::to_string(IMAGE_SIZE - RECORD2 - 12) + " more";
                  }},
        ImageCase{"ClosingRecordMissing", [](Bytes& b) { b.resize(CLOSING); },
                  [](const Bytes&) {
                    return std::string("no closing record (address 0) after record 3");
                  }},
        ImageCase{"TrailingBytes", [](Bytes& b) { b.insert(b.end(), 5, 0); },
                  [](const Bytes&) {
                    return "5 bytes after the closing record at offset " + std::to_string(CLOSING);
                  }},
        ImageCase{"NoDataRecord",
                  [](Bytes& b) { b.erase(b.begin() + BIN_HEADER_SIZE, b.begin() + CLOSING); },
                  [](const Bytes&) {
                    return std::string("the closing record at offset 15 follows no data record");
                  }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CheckBinImage, RejectsAnImageLargerThanTheImageArea) {
  EXPECT_EQ(CheckBinImage(GenerateBinImage(IMAGE_AREA_LIMIT, 1)).error(), "");
  EXPECT_EQ(CheckBinImage(GenerateBinImage(IMAGE_AREA_LIMIT + 1, 1)).error(),
            "image.bin: 31588353 bytes, more than the image area's 31588352 (0x01E20000)");
}

TEST(CheckBinImage, RejectsEveryCutOfAnImage) {
  const Bytes image = GenerateBinImage(300, 4);
  for (std::size_t cut = 0; cut < image.size(); ++cut) {
    EXPECT_NE(CheckBinImage(image.data(), cut).error(), "") << "cut at " << cut;
  }
  EXPECT_EQ(CheckBinImage(image.data(), image.size()).error(), "");
}

struct DescriptionCase {
  const char* name;
  std::string text;
  std::string fault;  // empty: the description passes
};

class CheckDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(CheckDescriptionTest, NeedsBothKeysFollowedByAValue) {
  const std::string& text = GetParam().text;
  EXPECT_EQ(CheckDescription(Bytes(text.begin(), text.end())).error(), GetParam().fault);
}

const std::string NO_MODEL =
    "description.reg: no \"ModelName\"=\"...\" value, so the model cannot be shown";
const std::string NO_VERSION =
    "description.reg: no \"Version\"=\"...\" value, so the version cannot be shown";

const std::string UTF16 = "description.reg: UTF-16; write it as REGEDIT4 (8-bit) text";

// text, each byte widened to a little-endian pair, after the mark when marked.
std::string Utf16Le(std::string_view text, bool marked) {
  std::string wide = marked ? "\xFF\xFE" : "";
  for (const char c : text) wide += std::string{c, '\0'};
  return wide;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CheckDescriptionTest,
    ::testing::Values(
        DescriptionCase{"Shipped", std::string(SHIPPED_DESCRIPTION), ""},
        DescriptionCase{"Empty", "", "description.reg: empty"},
        DescriptionCase{"NoModelName", "\"Version\"=\"V1.1\"\r\n", NO_MODEL},
        DescriptionCase{"NoVersion", "\"ModelName\"=\"VX\"\r\n", NO_VERSION},
        DescriptionCase{"ModelNameInLowerCase", "\"modelname\"=\"VX\"\r\n\"Version\"=\"V1.1\"\r\n",
                        NO_MODEL},
        DescriptionCase{"VersionKeyAtTheVeryEnd", "\"ModelName\"=\"VX\"\r\n\"Version\"=\"",
                        NO_VERSION},
        DescriptionCase{"OneByteAfterEachKey", "\"ModelName\"=\"\"Version\"=\"x", ""},
        // UTF-16, marked or not, either order, even holding the 8-bit keys too.
        DescriptionCase{"Utf16LittleEndian", Utf16Le(SHIPPED_DESCRIPTION, true), UTF16},
        DescriptionCase{"Utf16WithoutMark", Utf16Le(SHIPPED_DESCRIPTION, false), UTF16},
        DescriptionCase{"Utf16BigEndian", "\xFE\xFF" + std::string(SHIPPED_DESCRIPTION), UTF16},
        DescriptionCase{"Utf16MarkBeforeTheKeys", "\xFF\xFE" + std::string(SHIPPED_DESCRIPTION),
                        UTF16}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

Bytes Description(std::string_view model, std::string_view version) {
  const std::string text = "\"ModelName\"=\"" + std::string(model) + "\"\r\n\"Version\"=\"" +
                           std::string(version) + "\"\r\n";
  return Bytes(text.begin(), text.end());
}

TEST(CheckVersion, RefusesEveryVersionTheUpdaterTakesForTheFirstRelease) {
  // Case by case as the updater compares: the first four characters, exactly.
  for (const char* version : {"V1.0", "V1.05", "V1.0.1", "V1.0 beta"}) {
    const std::string error = CheckVersion(Description("VX-2650-CE", version)).error();
    EXPECT_EQ(
        error.rfind(
            "description.reg: \"Version\" " + std::string(version) + " begins with \"V1.0\"", 0),
        0U)
        << version << ": " << error;
    EXPECT_NE(error.find("low-level formats its NAND flash"), std::string::npos) << error;
  }
  for (const char* version : {"V1.1", "V1.10", "v1.05", " V1.0", "V10", "V1.", "V2.0"}) {
    EXPECT_EQ(CheckVersion(Description("VX-2650-CE", version)).error(), "") << version;
  }
  // The whole payload is refused on it, after the description can be shown.
  PayloadFiles files{GenerateBinImage(5000, 1), Description("VX-2650-CE", "V1.05"),
                     GenerateModule(SHIPPED_DRIVER_SIZE, DRIVER_MODULE_NAME, 2),
                     GenerateModule(SHIPPED_LOCK_SIZE, LOCK_MODULE_NAME, 3)};
  EXPECT_NE(CheckPayload(files).error().find("V1.05 begins with"), std::string::npos);
}

// The rest of the rule, the one payload-gen's --version keeps too: what the description's line and
// the next update's read of the registry cannot carry, each named with its subject.
TEST(CheckReleaseVersion, RefusesWhatTheLineOrTheNextUpdateCannotCarry) {
  const std::string longest(129, 'V');
  const struct {
    std::string version;
    std::string fault;  // empty: the version passes
  } cases[] = {
      {"V1.1", ""},
      {longest, ""},
      {"", "S is empty: the updater would show no version"},
      {"V1\\2", "S V1\\2 holds a quote, a backslash or a line end"},
      {"V1.2\r\n", "S V1.2\r\n holds a quote, a backslash or a line end"},
      {"V\"", "S V\" holds a quote, a backslash or a line end"},
      {longest + "V", "S has 130 characters: the next update reads at most 129 back"},
      {"V1.0", "S V1.0 begins with \"V1.0\""},
  };
  for (const auto& c : cases) {
    const std::string error = CheckReleaseVersion(c.version, "S").error();
    EXPECT_EQ(error.substr(0, c.fault.size()), c.fault) << c.version;
    EXPECT_EQ(error.empty(), c.fault.empty()) << c.version << ": " << error;
  }
  // A description's version is named by its file and key.
  EXPECT_EQ(CheckVersion(Description("VX-2650-CE", ""))
                .error()
                .rfind("description.reg: \"Version\" is empty", 0),
            0U);
}

TEST(CheckModelName, WarnsOfAModelOtherThanTheDefaultUnlessConfirmed) {
  EXPECT_EQ(DefaultModelName(), "VX-2650-CE");
  const Bytes typo = Description("VX-2560-CE", "V1.2");
  const Expected<std::string> warned = CheckModelName(typo, std::nullopt);
  ASSERT_TRUE(warned) << warned.error();
  EXPECT_NE(warned->find("\"ModelName\" VX-2560-CE is not VX-2650-CE"), std::string::npos)
      << *warned;
  EXPECT_NE(warned->find("payload-check --model VX-2560-CE"), std::string::npos) << *warned;
  EXPECT_NE(warned->find("-DFW_PAYLOAD_MODEL=VX-2560-CE"), std::string::npos) << *warned;

  // The warning, or the refusal marked as one.
  const auto answer = [](const Bytes& description, std::optional<std::string_view> model) {
    const Expected<std::string> checked = CheckModelName(description, model);
    return checked ? *checked : "refused: " + checked.error();
  };
  EXPECT_EQ(answer(Description("VX-2650-CE", "V1.2"), std::nullopt), "");
  EXPECT_EQ(answer(typo, "VX-2560-CE"), "");  // confirmed: no warning
  // Confirming one model and shipping another is the fault, the default included.
  EXPECT_EQ(CheckModelName(typo, "VX-2650-CE").error(),
            "description.reg: \"ModelName\" VX-2560-CE is not VX-2650-CE, the model confirmed");
  EXPECT_FALSE(CheckModelName(Description("VX-2650-CE", "V1.2"), "VX-9"));
}

TEST(CheckModule, RejectsEmptyAndNonLibraries) {
  EXPECT_EQ(CheckModule(Bytes{}, "fsdcs.dll").error(), "fsdcs.dll: empty");
  EXPECT_EQ(CheckModule(Bytes{'M'}, "norfmd.dll").error(),
            "norfmd.dll: does not begin with \"MZ\", so it is no library");
  EXPECT_EQ(CheckModule(Bytes{'Z', 'M', 0}, "norfmd.dll").error(),
            "norfmd.dll: does not begin with \"MZ\", so it is no library");
  EXPECT_EQ(CheckModule(Bytes{'M', 'Z'}, "norfmd.dll").error(), "");
}

// A small well-formed payload written into a fresh folder.
class PayloadFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.image = GenerateBinImage(5000, 1);
    files_.description.assign(SHIPPED_DESCRIPTION.begin(), SHIPPED_DESCRIPTION.end());
    files_.driver = GenerateModule(SHIPPED_DRIVER_SIZE, DRIVER_MODULE_NAME, 2);
    files_.lock = GenerateModule(SHIPPED_LOCK_SIZE, LOCK_MODULE_NAME, 3);
    ASSERT_EQ(WritePayloadFolder(dir_, files_).error(), "");
  }
  test::TempFolder folder_{"fw-payload"};
  std::filesystem::path dir_ = folder_.path();
  PayloadFiles files_;
};

TEST_F(PayloadFolderTest, WrittenFolderReadsBackAndPasses) {
  const auto read = ReadPayloadFolder(dir_);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->image, files_.image);
  EXPECT_EQ(read->description, files_.description);
  EXPECT_EQ(read->driver, files_.driver);
  EXPECT_EQ(read->lock, files_.lock);
  EXPECT_EQ(CheckPayloadFolder(dir_).error(), "");
}

TEST_F(PayloadFolderTest, APassingPayloadIsDescribedByWhatWasChecked) {
  files_.image = GenerateBinImage(IMAGE_SIZE, 1);  // three records
  const std::string model = "\"ModelName\"=\"VX-9\"\r\n\"Version\"=\"V2.0 beta";
  files_.description.assign(model.begin(), model.end());
  ASSERT_EQ(CheckPayload(files_).error(), "");
  EXPECT_EQ(DescribePassedPayload(files_),
            "image.bin is a BIN image of " + std::to_string(IMAGE_SIZE) +
                " bytes in 3 records with matching checksums, within the 31588352-byte image "
                "area; description.reg shows model VX-9 version V2.0 beta; norfmd.dll (14336 "
                "bytes) and fsdcs.dll (3584 bytes) begin with \"MZ\"");
}

TEST_F(PayloadFolderTest, NamesTheFileAtFault) {
  std::filesystem::remove(dir_ / "fsdcs.dll");
  EXPECT_EQ(CheckPayloadFolder(dir_).error(),
            "fsdcs.dll: cannot be read: No such file or directory");

  ASSERT_EQ(WriteFileIfChanged(dir_ / "fsdcs.dll", files_.lock).error(), "");
  ASSERT_EQ(WriteFileIfChanged(dir_ / "norfmd.dll", Bytes{}).error(), "");
  EXPECT_EQ(CheckPayloadFolder(dir_).error(), "norfmd.dll: empty");

  const std::string noVersion = "\"ModelName\"=\"VX\"\r\n";
  ASSERT_EQ(WriteFileIfChanged(dir_ / "description.reg", Bytes(noVersion.begin(), noVersion.end()))
                .error(),
            "");
  EXPECT_EQ(CheckPayloadFolder(dir_).error(), NO_VERSION);

  ASSERT_EQ(WriteFileIfChanged(dir_ / "image.bin", Bytes{}).error(), "");
  EXPECT_EQ(CheckPayloadFolder(dir_).error(), "image.bin: empty");
}

// Each file is read within the bound of its kind, a sparse one refused from its size alone, and
// only regular files are read (a link to one is the user's own and is followed).
TEST_F(PayloadFolderTest, HostileFilesAreRefusedWithoutBeingRead) {
  namespace fs = std::filesystem;
  const fs::path image = dir_ / "image.bin";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> plant;
    std::string error;
  } cases[] = {
      {"image.bin", [](const fs::path& p) { fs::resize_file(p, std::uintmax_t{100} << 30); },
       "image.bin: 107374182400 bytes, more than the image area's 31588352 (0x01E20000)"},
      {"description.reg", [](const fs::path& p) { fs::resize_file(p, std::uintmax_t{3} << 30); },
       "description.reg: 3221225472 bytes, more than the 4194304 bytes a description may have"},
      {"norfmd.dll", [](const fs::path& p) { fs::resize_file(p, std::uintmax_t{1} << 40); },
       "norfmd.dll: 1099511627776 bytes, more than the 134217728 bytes a device program can "
       "hold"},
      {"description.reg",
       [](const fs::path& p) {
         fs::remove(p);
         ::mkfifo(p.c_str(), 0600);
       },
       "description.reg: a FIFO, not a regular file"},
      {"fsdcs.dll",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink("/dev/zero", p);
       },
       "fsdcs.dll: a character device, not a regular file"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(WritePayloadFolder(dir_, files_).error(), "");
    c.plant(dir_ / c.name);
    EXPECT_EQ(ReadPayloadFolder(dir_).error(), c.error) << c.name;
    fs::remove(dir_ / c.name);
  }
  ASSERT_EQ(WritePayloadFolder(dir_, files_).error(), "");
  fs::rename(image, dir_ / "elsewhere.bin");
  fs::create_symlink(dir_ / "elsewhere.bin", image);
  const auto read = ReadPayloadFolder(dir_);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->image, files_.image);
}

// Writing a folder never goes through what was planted in it: a link is replaced and what it
// led to stays; a FIFO refuses the folder before any file of it is written.
TEST_F(PayloadFolderTest, WritingAFolderGoesThroughNothingPlantedInIt) {
  namespace fs = std::filesystem;
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "not the payload's";
  files_.description.push_back('\n');  // changed, so that it is written
  fs::remove(dir_ / "description.reg");
  fs::create_symlink(victim, dir_ / "description.reg");
  ASSERT_EQ(WritePayloadFolder(dir_, files_).error(), "");
  EXPECT_FALSE(fs::is_symlink(dir_ / "description.reg"));
  EXPECT_EQ(*ReadWholeFile(dir_ / "description.reg"), files_.description);
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not the payload's");

  files_.image = GenerateBinImage(6000, 2);
  fs::remove(dir_ / "norfmd.dll");
  ASSERT_EQ(::mkfifo((dir_ / "norfmd.dll").c_str(), 0600), 0);
  EXPECT_EQ(WritePayloadFolder(dir_, files_).error(),
            "cannot write " + (dir_ / "norfmd.dll").string() + ": a FIFO, not a regular file");
  EXPECT_NE(*ReadWholeFile(dir_ / "image.bin"), files_.image) << "written before the refusal";
}

TEST_F(PayloadFolderTest, RewritingTheSameBytesLeavesTheFileAlone) {
  // The build redoes nothing after a regeneration that yields the same bytes.
  const auto path = dir_ / "image.bin";
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(path, old);
  EXPECT_EQ(WriteFileIfChanged(path, files_.image).error(), "");
  EXPECT_EQ(std::filesystem::last_write_time(path), old);

  const Bytes other = GenerateBinImage(5000, 2);
  EXPECT_EQ(WriteFileIfChanged(path, other).error(), "");
  EXPECT_NE(std::filesystem::last_write_time(path), old);
  const auto reread = ReadWholeFile(path);
  ASSERT_TRUE(reread) << reread.error();
  EXPECT_EQ(*reread, other);
}

}  // namespace
}  // namespace fw::payload
