// The checks of payload and inspect: the recorded sizes and CRC-32s against the actual bytes.
#include "tools/program_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/payload_store.h"
#include "platform/crc32.h"
#include "tests/support/pe_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_payload.h"
#include "tools/options.h"
#include "tools/payload_listing.h"

namespace fw::tools {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The record resource as payload-record writes it.
std::string RecordRow(const char* type, std::uint32_t id, const std::vector<std::uint8_t>& bytes) {
  char line[96];
  std::snprintf(line, sizeof line, "{FW_TEXT(\"%s\"), %u, %zuu, 0x%08Xu},\n", type, id,
                bytes.size(), Crc32(bytes.data(), bytes.size()));
  return line;
}

struct Program {
  std::vector<test::FixtureResource> resources{
      {"FIRMWARE", FIRMWARE_IMAGE_ID, Bytes("image bytes, a few of them")},
      {"FIRMWARE", FIRMWARE_DESCRIPTION_ID, Bytes("\"ModelName\"=\"M-1\"\n\"Version\"=\"V9.9\"\n")},
      {"DRIVER", FLASH_DRIVER_MODULE_ID, Bytes("MZ driver")},
      {"DRIVER", FLASH_LOCK_MODULE_ID, Bytes("MZ lock")},
  };
  std::string record() const {
    std::string text = "// The payload's checksum record, made by payload-record. Do not edit.\n";
    for (const test::FixtureResource& r : resources)
      text += RecordRow(r.typeName.c_str(), r.id, r.bytes);
    return text;
  }
  std::vector<std::uint8_t> File(const std::string& recordText) const {
    std::vector<test::FixtureResource> all = resources;
    all.push_back({"CHECKSUMS", 1, Bytes(recordText)});
    return test::MakePeFixture(all);
  }
  // As the 64-bit Windows build files them.
  std::vector<std::uint8_t> Pe32PlusFile(const std::string& recordText) const {
    test::PeFixture fixture;
    fixture.machine = 0x8664;
    fixture.pe32Plus = true;
    fixture.resources = resources;
    fixture.resources.push_back({"CHECKSUMS", 1, Bytes(recordText)});
    return test::BuildPe(fixture).bytes;
  }
};

struct InspectCase {
  const char* what;
  int status;
  const char* printed;  // a part of the output
};

TEST(InspectCommandTest, EndsZeroOnlyWhenEveryEntryHoldsItsRecordedBytes) {
  const test::TempFolder folder("fw-inspect");
  const std::string intact = (folder.path() / "intact.exe").string();
  const auto write = [](const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  };
  Program program;
  const std::string record = program.record();
  write(intact, program.File(record));
  write((folder.path() / "pe32plus.exe").string(), program.Pe32PlusFile(record));
  write((folder.path() / "no-record.exe").string(), test::MakePeFixture(program.resources));
  write((folder.path() / "not-a-program.exe").string(), Bytes("#!/bin/sh\n"));
  // Sparse: far past any program's size, and refused before it is read.
  write((folder.path() / "too-large.exe").string(), program.File(record));
  std::filesystem::resize_file(folder.path() / "too-large.exe", std::uintmax_t{1} << 32);
  program.resources[0].bytes[3] ^= 0x01;
  write((folder.path() / "flipped.exe").string(), program.File(record));
  program.resources[0].bytes.pop_back();
  write((folder.path() / "shorter.exe").string(), program.File(record));

  const InspectCase cases[] = {
      {"intact", 0, "model M-1, version V9.9\nFIRMWARE  101         26  crc32 "},
      {"pe32plus", 0, "model M-1, version V9.9\nFIRMWARE  101         26  crc32 "},
      {"flipped", STATUS_PAYLOAD_DIFFERS, "  DIFFERS\nFIRMWARE  105"},
      {"shorter", STATUS_PAYLOAD_DIFFERS, "  DIFFERS, 25 bytes there\n"},
      {"no-record", STATUS_PAYLOAD_DIFFERS, "crc32 none      actual"},
      {"not-a-program", STATUS_RUNNER_ERROR, ""},
      {"too-large", STATUS_RUNNER_ERROR, ""},
  };
  for (const InspectCase& c : cases) {
    Options options;
    options.dir = (folder.path() / (std::string(c.what) + ".exe")).string();
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(InspectCommand(options, out, err), c.status) << c.what << ": " << err.str();
    EXPECT_NE(out.str().find(c.printed), std::string::npos) << c.what << ":\n" << out.str();
    EXPECT_EQ(err.str().empty(), c.status == 0) << c.what << ": " << err.str();
  }
}

TEST(PayloadCommandTest, ADamagedEntryOfTheRunnerItselfEndsOne) {
  const test::TestPayload payload = test::TestPayload::Make(4096);
  const MemoryPayloadStore good = payload.Store();
  std::size_t count = 0;
  const PayloadChecksum* rows = good.Checksums(&count);
  std::vector<PayloadChecksum> record(rows, rows + count);
  std::vector<PayloadEntry> entries = good.entries();
  // The bytes changed after the record was made, as in a damaged program.
  std::vector<std::uint8_t> image = payload.image;
  image[100] ^= 0x80;
  entries[0].data = image.data();
  for (const bool damaged : {false, true}) {
    const MemoryPayloadStore store = damaged ? MemoryPayloadStore(entries, record) : good;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(PayloadCommand(Options{}, store, out, err), damaged ? STATUS_PAYLOAD_DIFFERS : 0)
        << out.str();
    char actual[32];
    std::snprintf(actual, sizeof actual, "actual %08x", Crc32(image.data(), image.size()));
    EXPECT_EQ(out.str().find(actual) != std::string::npos, damaged) << out.str();
  }
}

}  // namespace
}  // namespace fw::tools
