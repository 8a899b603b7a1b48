// registry.reg texts that do not load, handed to the runner: refused with the file and the line.

#include <gtest/gtest.h>

#include <string>

#include "tests/bad_input/runner_fixture.h"

namespace fw::test {
namespace {

struct RegistryCase {
  const char* name;
  std::size_t after;      // the bad lines go after this line of the new registry (1: header)
  std::string lines;      // the bad lines, each ended by "\n"
  std::size_t faultLine;  // the line the message names
  std::string what;       // a part of the message after "line N: "
  bool crlf = false;      // the whole file with CR LF line ends
};
void PrintTo(const RegistryCase& c, std::ostream* out) { *out << c.name; }

// Line 4 of the new registry is "SysObjectID" in the SNMP agent's key.
const RegistryCase REGISTRY_CASES[] = {
    {"BadDwordDigits", 4, "\"Bad\"=dword:0000zz01\n", 5, "bad dword \"0000zz01\""},
    {"DwordTooLong", 4, "\"Bad\"=dword:123456789\n", 5, "bad dword \"123456789\""},
    {"DwordEmpty", 4, "\"Bad\"=dword:\n", 5, "bad dword \"\""},
    {"BadHexByte", 4, "\"Bad\"=hex:01,0g,02\n", 5, "bad hex byte \"0g\""},
    {"HexByteTooLong", 4, "\"Bad\"=hex:100\n", 5, "bad hex byte \"100\""},
    {"TwoCommasInARow", 4, "\"Bad\"=hex:01,,02\n", 5, "bad hex byte \"\""},
    {"BadHexByteOnAContinuedLine", 4, "\"Bad\"=hex:01,02,\\\n  03,zz\n", 6, "bad hex byte \"zz\""},
    {"HexWithoutType", 4, "\"Bad\"=hex():00\n", 5, "bad value type"},
    {"HexTypeNotClosed", 4, "\"Bad\"=hex(7:00\n", 5, "bad value type"},
    {"HexWithoutColon", 4, "\"Bad\"=hex 01\n", 5, "missing \":\" after hex"},
    {"MissingEquals", 4, "\"Bad\" \"text\"\n", 5, "missing \"=\""},
    {"UnquotedName", 4, "Bad=\"text\"\n", 5, "expected a [key] line"},
    {"UnterminatedString", 4, "\"Bad\"=\"text\n", 5, "unterminated string"},
    {"UnterminatedName", 4, "\"Bad\n", 5, "unterminated string"},
    {"SingleBackslashInText", 4, "\"Bad\"=\"C:\\temp\"\n", 5, "unknown escape \"\\t\""},
    {"TextAfterTheValue", 4, "\"Bad\"=\"a\" \"b\"\n", 5, "unexpected text"},
    {"UnknownData", 4, "\"Bad\"=42\n", 5, "unknown value data \"42\""},
    {"KeyWithoutBracket", 4, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\n", 5, "closing \"]\""},
    {"ValueBeforeAnyKey", 1, "\"Bad\"=\"text\"\n", 2, "value before any key line"},
    {"KeyOutsideTheMachine", 4, "[HKEY_CURRENT_USER\\Software]\n", 5,
     "key \"HKEY_CURRENT_USER\\Softwa...\" is outside HKEY_LOCAL_MACHINE"},
    {"KeyNamePrefixedLikeTheMachine", 4, "[HKEY_LOCAL_MACHINEX\\Software]\n", 5,
     "is outside HKEY_LOCAL_MACHINE"},
    {"EmptyKeyName", 4, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\\Other]\n", 5, "empty key name"},
    {"FaultWithCrLfLineEnds", 4, "\"Bad\"=dword:xyz\n", 5, "bad dword \"xyz\"", true},
    {"FaultOnTheLastLineWithoutLineFeed", 1000, "\"Bad\"=dword:xyz", 0, "bad dword \"xyz\""},
    // A fault quoted back must not put a carriage return or an escape on the user's terminal.
    {"CarriageReturnInsideTheFault", 4, "\"Bad\"=dword:12\r34\n", 5, "bad dword"},
    {"EscapeInsideTheFault", 4, "\"Bad\"=dword:\x1b[2J\n", 5, "bad dword"},
    {"InvalidUtf8InsideTheFault", 4, "\"Bad\"=dword:\xFF\xFE\n", 5, "bad dword"},
    // A long fault is cut for the message, never inside a character.
    {"LongFaultCutBeforeACharacter", 4, "\"Bad\"=dword:" + std::string(23, 'x') + "\xC3\xA9xx\n", 5,
     "bad dword \"" + std::string(23, 'x') + "...\""},
};

// The new registry with lines inserted after line `after` (past the end: appended); the number
// of the first inserted line.
std::pair<std::string, std::size_t> Broken(const RegistryCase& c) {
  const std::string text = sim::DefaultRegistryText(false);
  std::string out;
  std::size_t line = 0;
  std::size_t pos = 0;
  std::size_t inserted = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    out += text.substr(pos, end + 1 - pos);
    pos = end + 1;
    if (++line == c.after) {
      out += c.lines;
      inserted = line + 1;
    }
  }
  if (inserted == 0) {
    out += c.lines;
    inserted = line + 1;
  }
  if (c.crlf) {
    std::string crlf;
    for (char ch : out) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    out = crlf;
  }
  return {out, inserted};
}

class BrokenRegistry : public RunnerTest, public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(BrokenRegistry, RefusesTheDeviceNamingTheFileAndTheLine) {
  const RegistryCase& c = GetParam();
  MakeDevice();
  const auto [text, first] = Broken(c);
  WriteBytes(device_ / "registry.reg", text);
  const std::size_t faultLine = c.faultLine != 0 ? c.faultLine : first;
  const Snapshot before = Take(device_);

  const RunResult run = Run("y\nYYY", "-s");

  EXPECT_EQ(run.status, STATUS_RUNNER_ERROR);
  EXPECT_EQ(run.out, "");
  ExpectOneMessageLine(run.err);
  const std::string place =
      (device_ / "registry.reg").string() + " line " + std::to_string(faultLine) + ": ";
  EXPECT_EQ(run.err.find("fwupdate-sim: " + place), 0u) << run.err;
  EXPECT_NE(run.err.find(c.what, place.size()), std::string::npos)
      << run.err << "\nwanted: " << c.what;
  EXPECT_EQ(Names(Changed(before, Take(device_))), "nothing");
}

INSTANTIATE_TEST_SUITE_P(Catalogue, BrokenRegistry, ::testing::ValuesIn(REGISTRY_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace fw::test
