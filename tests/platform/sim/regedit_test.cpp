// The REGEDIT4 files of the simulated registry: read, written back byte for byte, and refused
// with the line at fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/text.h"
#include "platform/sim/regedit_form.h"
#include "platform/sim/regedit_reader.h"
#include "platform/sim/regedit_writer.h"
#include "platform/sim/registry.h"
#include "tests/platform/sim/registry_test_helpers.h"

namespace fw::sim {
namespace {

// The same tree: names (case included), values in order, subkeys in order.
void ExpectSameTree(const RegistryKeyNode& a, const RegistryKeyNode& b, const std::string& path) {
  EXPECT_EQ(a.name, b.name) << path;
  ASSERT_EQ(a.values.size(), b.values.size()) << path;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    const std::string where = path + " value " + Utf16ToUtf8(a.values[i].name);
    EXPECT_EQ(a.values[i].name, b.values[i].name) << where;
    EXPECT_EQ(a.values[i].type, b.values[i].type) << where;
    EXPECT_EQ(a.values[i].data, b.values[i].data) << where;
  }
  ASSERT_EQ(a.subkeys.size(), b.subkeys.size()) << path;
  for (std::size_t i = 0; i < a.subkeys.size(); ++i) {
    ExpectSameTree(*a.subkeys[i], *b.subkeys[i], path + "\\" + Utf16ToUtf8(a.subkeys[i]->name));
  }
}

// Every value kind, in the form Save writes (the binary long enough to wrap).
constexpr std::string_view CANONICAL = R"(REGEDIT4

[HKEY_LOCAL_MACHINE]
"At the root"="top"

[HKEY_LOCAL_MACHINE\SOFTWARE]

[HKEY_LOCAL_MACHINE\SOFTWARE\QUENVIK]
"Version"="V1.1"
@="default"
"Empty"=""
"Quoted \"name\""="C:\\dir\\ \"x\""
"Größe"="日本語 ✓ 😀"
"Index"=dword:0000000a
"Blob"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\
  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\
  2f,30,31,32,33,34,35,36,37,38,39,3a,3b
"DNS"=hex(7):31,00,2e,00,31,00,00,00,32,00,00,00,00,00
"Expand"=hex(2):25,00,00,00
"Wide"=hex(b):01,02,03,04,05,06,07,08
"Odd text"=hex(1):41,00,42
"Short number"=hex(4):01,02
"Nothing"=hex(0):
"Empty binary"=hex:

[HKEY_LOCAL_MACHINE\SOFTWARE\QUENVIK\STARTUP]
"A"="B"

[HKEY_LOCAL_MACHINE\Drivers]

[HKEY_LOCAL_MACHINE\Drivers\BuiltIn]

)";

// text with every LF after a CR.
std::string WithCrlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// text (UTF-8) as the registry editor exports: UTF-16LE after the byte-order mark FF FE.
std::string Utf16File(std::string_view text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t c : Utf8ToUtf16(text)) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

TEST(RegistryFile, CanonicalFileSavesBackByteForByte) {
  const SimRegistry registry = LoadOrDie(CANONICAL);
  EXPECT_EQ(registry.Save(), CANONICAL);

  // The tree holds the values, not the text.
  const std::u16string key = u"SOFTWARE\\QUENVIK";
  EXPECT_EQ(registry.GetText(key, u"Version"), u"V1.1");
  EXPECT_EQ(registry.GetText(key, u""), u"default");
  EXPECT_EQ(registry.GetText(key, u"Quoted \"name\""), u"C:\\dir\\ \"x\"");
  EXPECT_EQ(registry.GetText(key, u"Größe"), u"日本語 ✓ 😀");
  EXPECT_EQ(registry.GetNumber(key, u"Index"), 10u);
  EXPECT_EQ(registry.GetText(u"", u"At the root"), u"top");
  Bytes blob(60);
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(registry.FindValue(key, u"Blob")->data, blob);
  EXPECT_EQ(registry.FindValue(key, u"Blob")->type, REG_TYPE_BINARY);
  EXPECT_EQ(registry.FindValue(key, u"DNS")->data, Utf16Bytes(std::u16string(u"1.1\0"
                                                                             u"2\0",
                                                                             6)));
  EXPECT_EQ(registry.FindValue(key, u"DNS")->type, REG_TYPE_MULTI_TEXT);
  EXPECT_EQ(registry.FindValue(key, u"Wide")->type, 11u);
  EXPECT_EQ(registry.FindValue(key, u"Odd text")->type, REG_TYPE_TEXT);
  EXPECT_EQ(registry.FindValue(key, u"Odd text")->data, (Bytes{0x41, 0x00, 0x42}));
  EXPECT_EQ(registry.FindValue(key, u"Empty")->data, (Bytes{0, 0}));
  EXPECT_TRUE(registry.FindValue(key, u"Nothing")->data.empty());
  EXPECT_EQ(registry.root().subkeys.size(), 2u);
}

TEST(RegistryFile, AwkwardRegistryBuiltInCodeSurvivesSaveAndLoad) {
  SimRegistry registry;
  const std::u16string key = u"Keys\\with \"quotes\", [brackets] and ÄÖÜ 日本";
  const struct {
    std::u16string name;
    std::uint32_t type;
    Bytes data;
  } values[] = {
      {u"", REG_TYPE_TEXT, Utf16Bytes(u"default")},
      {u"back\\slash\\", REG_TYPE_TEXT, Utf16Bytes(u"\\\\server\\share\\")},
      {u"\"quoted\"", REG_TYPE_TEXT, Utf16Bytes(u"say \"hi\"")},
      {u"Ünïcödé 😀", REG_TYPE_TEXT, Utf16Bytes(u"日本語 and 😀")},
      {u"empty", REG_TYPE_TEXT, Utf16Bytes(u"")},
      {u"no terminator", REG_TYPE_TEXT, Utf16Bytes(u"abc", false)},
      {u"odd length", REG_TYPE_TEXT, Bytes{0x41, 0x00, 0x42}},
      {u"embedded zero", REG_TYPE_TEXT, Utf16Bytes(std::u16string(u"a\0b", 3))},
      {u"line break", REG_TYPE_TEXT, Utf16Bytes(u"two\r\nlines")},
      {u"lone surrogate", REG_TYPE_TEXT, Utf16Bytes(u"\xD800x")},
      {u"zero bytes", REG_TYPE_TEXT, Bytes{}},
      {u"three byte number", REG_TYPE_NUMBER, Bytes{1, 2, 3}},
      {u"number", REG_TYPE_NUMBER, Bytes{0xEF, 0xBE, 0xAD, 0xDE}},
      {u"binary", REG_TYPE_BINARY, Bytes(200, 0xFF)},
      {u"type 0", 0, Bytes{}},
      {u"largest type", 0xFFFFFFFFu, Bytes{7}},
      {u"=;[x]\t@", REG_TYPE_TEXT, Utf16Bytes(u"=;[x]\t@ ")},
  };
  for (const auto& v : values) registry.Set(key, v.name, v.type, v.data);
  registry.CreateKeyPath(u"Keys\\empty key");
  registry.CreateKeyPath(u"Keys\\ trailing space ");
  registry.SetText(u"Another", u"x", u"y");

  const std::string saved = registry.Save();
  const SimRegistry loaded = LoadOrDie(saved);
  ExpectSameTree(loaded.root(), registry.root(), "HKLM");
  EXPECT_EQ(loaded.Save(), saved);
}

TEST(RegistryFile, HandEditedFileInTheStandardFormLoads) {
  const std::string text =
      "\xEF\xBB\xBFREGEDIT4\r\n"
      "; staged by hand\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\B\\Inner]\r\n"
      "  \"Indented\" = \"yes\"  \r\n"
      "[hkey_local_machine\\A]\r\n"
      "\"n\"=DWORD:1\r\n"
      "\"bytes\"=HEX:01, 02,\\\r\n"
      "    03\\\r\n"
      "  04\r\n"
      "[HKEY_LOCAL_MACHINE\\b]\r\n"
      "\"first\"=\"old\"\r\n"
      "\"second\"=\"2\"\r\n"
      "\"FIRST\"=\"new\"\r\n"
      "[HKEY_LOCAL_MACHINE\\A\\Later]";
  const SimRegistry registry = LoadOrDie(text);
  // Keys in the order first named, repeated sections merged, a repeated value replaced in place;
  // written back with the CR LF lines it was read with.
  EXPECT_EQ(registry.Save(), WithCrlf("REGEDIT4\n\n"
                                      "[HKEY_LOCAL_MACHINE\\B]\n"
                                      "\"first\"=\"new\"\n"
                                      "\"second\"=\"2\"\n\n"
                                      "[HKEY_LOCAL_MACHINE\\B\\Inner]\n"
                                      "\"Indented\"=\"yes\"\n\n"
                                      "[HKEY_LOCAL_MACHINE\\A]\n"
                                      "\"n\"=dword:00000001\n"
                                      "\"bytes\"=hex:01,02,03,04\n\n"
                                      "[HKEY_LOCAL_MACHINE\\A\\Later]\n\n"));
}

TEST(RegistryFile, TheRegistryEditorsVersion5ExportLoadsAndIsWrittenBackAsItCame) {
  const std::string exported = Utf16File(
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK]\r\n"
      "\"Version\"=\"V1.0\"\r\n"
      "\"ModelName\"=\"VX-2650-CE Größe 😀\"\r\n"
      "\"DNS\"=hex(7):31,00,00,00,00,00\r\n");
  const SimRegistry registry = LoadOrDie(exported);
  EXPECT_EQ(registry.form(), (RegeditForm{true, true, true}));
  EXPECT_EQ(registry.GetText(u"SOFTWARE\\QUENVIK", u"Version"), u"V1.0");
  EXPECT_EQ(registry.GetText(u"SOFTWARE\\QUENVIK", u"ModelName"), u"VX-2650-CE Größe \xD83D\xDE00");
  EXPECT_EQ(registry.Save(), Utf16File("Windows Registry Editor Version 5.00\r\n\r\n"
                                       "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
                                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK]\r\n"
                                       "\"Version\"=\"V1.0\"\r\n"
                                       "\"ModelName\"=\"VX-2650-CE Größe 😀\"\r\n"
                                       "\"DNS\"=hex(7):31,00,00,00,00,00\r\n\r\n"));
  // A file made here stays REGEDIT4 in UTF-8 with LF lines.
  EXPECT_EQ(SimRegistry().form(), RegeditForm{});
  EXPECT_EQ(SimRegistry().Save().substr(0, 10), "REGEDIT4\n\n");
}

TEST(RegistryFile, EveryCutOfAFileLoadsOrFailsWithALine) {
  for (std::size_t cut = 0; cut <= CANONICAL.size(); ++cut) {
    const std::string_view text = CANONICAL.substr(0, cut);
    const Expected<SimRegistry> registry = SimRegistry::Load(text);
    if (!registry) {
      EXPECT_EQ(registry.error().rfind("line ", 0), 0u) << cut << ": " << registry.error();
      continue;
    }
    const std::string saved = registry->Save();
    const Expected<SimRegistry> again = SimRegistry::Load(saved);
    ASSERT_TRUE(again.ok()) << cut << ": " << again.error();
    EXPECT_EQ(again->Save(), saved) << cut;
  }
}

TEST(RegistryFile, MalformedFilesAreRefusedWithTheLine) {
  std::string deep = "REGEDIT4\n[HKEY_LOCAL_MACHINE";
  for (std::uint32_t i = 0; i <= SimRegistry::MAX_KEY_DEPTH; ++i) deep += "\\k";
  deep += "]\n";
  const std::string key = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n";
  const struct {
    std::string text;
    int line;
    std::string what;
  } cases[] = {
      {"", 1, "REGEDIT4"},
      {"Windows Registry Editor Version 5.01\n", 1, "Version 5.00"},
      // Nine bytes: a UTF-16 text cut in the middle of its fourth character.
      {std::string("\xFF\xFE"
                   "R\0E\0G\0\0",
                   9),
       1, "middle of a character"},
      {Utf16File("Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_LOCAL_MACHINE\\A]\r\n"), 3,
       "deleting keys ([-...]) is not supported"},
      {"\nREGEDIT4\n", 1, "REGEDIT4"},
      {"REGEDIT4\n\n\"a\"=\"b\"\n", 3, "before any key"},
      {key + "\"a\"=\"b\n", 3, "unterminated"},
      {key + "\"a=\"b\"\n", 3, "\"=\""},
      {key + "\"abc\n", 3, "unterminated"},
      {key + "\"a\"=\"b\\\"\n", 3, "unterminated"},
      {key + "\"a\"=\"\\norfmd1.dll\"\n", 3, "escape"},
      {key + "\"a\"=\"b\" c\n", 3, "after the value"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n", 2, "\"]\""},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A] ; note\n", 2, "\"]\""},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n", 2, "outside"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINEX]\n", 2, "outside"},
      {"REGEDIT4\n[]\n", 2, "outside"},
      {"REGEDIT4\n[-HKEY_LOCAL_MACHINE\\A]\n", 2, "not supported"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 2, "empty key name"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\]\n", 2, "empty key name"},
      {std::string("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\x01]\n"), 2, "control character"},
      {deep, 2, "deeper"},
      {key + "\"a\"=dword:0000000g\n", 3, "bad dword"},
      {key + "\"a\"=dword:123456789\n", 3, "bad dword"},
      {key + "\"a\"=dword:\n", 3, "bad dword"},
      {key + "\"a\"=hex:01,zz\n", 3, "bad hex byte \"zz\""},
      {key + "\"a\"=hex:01,,02\n", 3, "bad hex byte"},
      {key + "\"a\"=hex:123\n", 3, "bad hex byte"},
      {key + "\"a\"=hex:01,\\\n  02,\\\n  x1\n", 5, "bad hex byte \"x1\""},
      {key + "\"a\"=hex(zz):01\n", 3, "hex(N)"},
      {key + "\"a\"=hex(7:01\n", 3, "hex(N)"},
      {key + "\"a\"=hex;01\n", 3, "\":\""},
      {key + "\"a\" \"b\"\n", 3, "\"=\""},
      {key + "@\n", 3, "\"=\""},
      {key + "\"a\"=-\n", 3, "not supported"},
      {key + "\"a\"=1234\n", 3, "unknown value data"},
      {key + "garbage\n", 3, "expected a [key] line"},
      {"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=dword:zz\r\n", 4, "bad dword"},
  };
  for (const auto& c : cases) {
    const Expected<SimRegistry> loaded = SimRegistry::Load(c.text);
    ASSERT_FALSE(loaded.ok()) << c.text;
    const std::string& error = loaded.error();
    const std::string prefix = "line " + std::to_string(c.line) + ": ";
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << c.text << "\n" << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << c.text << "\n" << error;
  }
}

}  // namespace
}  // namespace fw::sim
