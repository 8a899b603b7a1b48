// Tests of the simulated registry: REGEDIT4 files, names without case, and the handle contracts.
#include "platform/sim/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"

namespace fw::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

SimRegistry LoadOrDie(std::string_view text) {
  std::string error;
  std::optional<SimRegistry> registry = SimRegistry::Load(text, &error);
  EXPECT_TRUE(registry.has_value()) << error;
  return registry ? std::move(*registry) : SimRegistry();
}

Bytes Utf16Bytes(std::u16string_view text, bool terminated = true) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (terminated) out.insert(out.end(), {0, 0});
  return out;
}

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
  // Keys in the order first named, repeated sections merged, a repeated value replaced in place.
  EXPECT_EQ(registry.Save(),
            "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\B]\n"
            "\"first\"=\"new\"\n"
            "\"second\"=\"2\"\n\n"
            "[HKEY_LOCAL_MACHINE\\B\\Inner]\n"
            "\"Indented\"=\"yes\"\n\n"
            "[HKEY_LOCAL_MACHINE\\A]\n"
            "\"n\"=dword:00000001\n"
            "\"bytes\"=hex:01,02,03,04\n\n"
            "[HKEY_LOCAL_MACHINE\\A\\Later]\n\n");
}

TEST(RegistryFile, EveryCutOfAFileLoadsOrFailsWithALine) {
  for (std::size_t cut = 0; cut <= CANONICAL.size(); ++cut) {
    const std::string_view text = CANONICAL.substr(0, cut);
    std::string error;
    const std::optional<SimRegistry> registry = SimRegistry::Load(text, &error);
    if (!registry) {
      EXPECT_EQ(error.rfind("line ", 0), 0u) << cut << ": " << error;
      continue;
    }
    const std::string saved = registry->Save();
    const std::optional<SimRegistry> again = SimRegistry::Load(saved, &error);
    ASSERT_TRUE(again.has_value()) << cut << ": " << error;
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
      {"Windows Registry Editor Version 5.00\n", 1, "REGEDIT4"},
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
    std::string error;
    EXPECT_FALSE(SimRegistry::Load(c.text, &error).has_value()) << c.text;
    const std::string prefix = "line " + std::to_string(c.line) + ": ";
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << c.text << "\n" << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << c.text << "\n" << error;
  }
}

class RegistryHandles : public ::testing::Test {
 protected:
  RegKey Open(std::u16string_view path, RegKey root = ROOT_LOCAL_MACHINE) {
    RegKey key = 0;
    EXPECT_EQ(registry_.OpenKey(root, path, &key), REG_SUCCESS) << Utf16ToUtf8(path);
    return key;
  }
  SimRegistry registry_ = LoadOrDie(
      "REGEDIT4\n\n"
      "[HKEY_LOCAL_MACHINE\\Comm\\ÄÖÜ\\Parms\\TcpIp]\n"
      "\"IpAddress\"=\"10.0.0.1\"\n"
      "\"EnableDHCP\"=dword:00000001\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK\\STARTUP]\n"
      "\"B\"=\"1\"\n"
      "\"A\"=\"2\"\n"
      "\"C\"=\"3\"\n\n");
};

TEST_F(RegistryHandles, NamesMatchWithoutRegardToCase) {
  for (std::u16string_view path : {u"Comm\\ÄÖÜ\\Parms\\TcpIp", u"COMM\\äöü\\parms\\TCPIP"}) {
    for (std::u16string_view name : {u"IpAddress", u"IPADDRESS", u"ipaddress"}) {
      const RegKey key = Open(path);
      char16_t buffer[260] = {};
      std::uint32_t size = 260;
      std::uint32_t type = 0;
      EXPECT_EQ(registry_.QueryValue(key, name, &type, buffer, &size), REG_SUCCESS);
      EXPECT_EQ(std::u16string_view(buffer), u"10.0.0.1");
      EXPECT_EQ(type, REG_TYPE_TEXT);
      EXPECT_EQ(registry_.CloseKey(key), REG_SUCCESS);
    }
    EXPECT_NE(registry_.FindKey(path), nullptr);
  }
  // Opening step by step from an open key, and a key opened by an empty path.
  const RegKey comm = Open(u"comm");
  const RegKey same = Open(u"", Open(u"ÄöÜ\\PARMS", comm));
  RegKey tcpip = 0;
  EXPECT_EQ(registry_.OpenKey(same, u"tcpip", &tcpip), REG_SUCCESS);
  EXPECT_NE(tcpip, same);
  EXPECT_EQ(registry_.GetNumber(u"comm\\äöü\\parms\\tcpip", u"enabledhcp"), 1u);

  // Setting a value under another spelling replaces it in place.
  const RegKey startup = Open(u"software\\quenvik\\startup");
  EXPECT_EQ(registry_.SetValue(startup, u"a", REG_TYPE_TEXT, u"new", 8), REG_SUCCESS);
  const auto& values = registry_.FindKey(u"SOFTWARE\\QUENVIK\\STARTUP")->values;
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[1].name, u"A");
  EXPECT_EQ(registry_.GetText(u"SOFTWARE\\QUENVIK\\STARTUP", u"A"), u"new");
}

TEST_F(RegistryHandles, QueryFailsWithoutTouchingTheBufferWhenTheValueDoesNotFit) {
  const struct {
    std::size_t chars;
    RegStatus status;
  } cases[] = {{0, REG_SUCCESS}, {129, REG_SUCCESS}, {130, REG_ERROR_MORE_DATA}};
  for (const auto& c : cases) {
    const std::u16string text(c.chars, u'x');
    registry_.SetText(u"T", u"Value", text);
    const std::uint32_t needed = static_cast<std::uint32_t>(2 * c.chars + 2);
    const RegKey key = Open(u"T");
    std::uint8_t buffer[520];
    std::memset(buffer, 0xAB, sizeof buffer);
    std::uint32_t size = 260;
    std::uint32_t type = 0;
    EXPECT_EQ(registry_.QueryValue(key, u"Value", &type, buffer, &size), c.status) << c.chars;
    if (c.status == REG_SUCCESS) {
      EXPECT_EQ(size, needed);
      EXPECT_EQ(Bytes(buffer, buffer + size), Utf16Bytes(text));
      EXPECT_EQ(buffer[size], 0xAB);  // nothing beyond the value
    } else {
      EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), Bytes(sizeof buffer, 0xAB));
    }
    // Without a buffer the size is answered.
    size = 0;
    EXPECT_EQ(registry_.QueryValue(key, u"Value", nullptr, nullptr, &size), REG_SUCCESS);
    EXPECT_EQ(size, needed);

    // Enumeration offers the same data capacity.
    char16_t name[260];
    std::fill(std::begin(name), std::end(name), u'#');
    std::uint32_t nameChars = 260;
    size = 260;
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(registry_.EnumValue(key, 0, name, &nameChars, &type, buffer, &size), c.status);
    if (c.status == REG_SUCCESS) {
      EXPECT_EQ(std::u16string_view(name), u"Value");
      EXPECT_EQ(nameChars, 5u);
      EXPECT_EQ(size, needed);
    } else {
      EXPECT_EQ(name[0], u'#');
      EXPECT_EQ(buffer[0], 0xAB);
    }
    EXPECT_EQ(registry_.CloseKey(key), REG_SUCCESS);
  }
  EXPECT_EQ(registry_.OpenKeyCount(), 0u);
}

TEST_F(RegistryHandles, EnumerationNameCapacityCountsTheTerminator) {
  const struct {
    std::size_t chars;
    RegStatus status;
  } cases[] = {{259, REG_SUCCESS}, {260, REG_ERROR_MORE_DATA}};
  for (const auto& c : cases) {
    const std::u16string valueName(c.chars, u'n');
    SimRegistry registry;
    registry.SetText(u"K", valueName, u"v");
    RegKey key = 0;
    ASSERT_EQ(registry.OpenKey(ROOT_LOCAL_MACHINE, u"K", &key), REG_SUCCESS);
    char16_t name[261];
    std::fill(std::begin(name), std::end(name), u'#');
    std::uint32_t nameChars = 260;
    EXPECT_EQ(registry.EnumValue(key, 0, name, &nameChars, nullptr, nullptr, nullptr), c.status);
    if (c.status == REG_SUCCESS) {
      EXPECT_EQ(std::u16string_view(name), valueName);
      EXPECT_EQ(nameChars, c.chars);
    } else {
      EXPECT_EQ(name[0], u'#');
    }
  }
}

TEST_F(RegistryHandles, EnumerationFollowsTheKeyOrderWithNewValuesLast) {
  const RegKey key = Open(u"SOFTWARE\\QUENVIK\\STARTUP");
  const std::uint32_t number = 7;
  EXPECT_EQ(registry_.SetValue(key, u"D", REG_TYPE_NUMBER, &number, 4), REG_SUCCESS);
  EXPECT_EQ(registry_.SetValue(key, u"b", REG_TYPE_TEXT, u"x", 4), REG_SUCCESS);
  const struct {
    std::u16string name;
    std::uint32_t type;
    Bytes data;
  } expected[] = {{u"B", REG_TYPE_TEXT, Utf16Bytes(u"x")},
                  {u"A", REG_TYPE_TEXT, Utf16Bytes(u"2")},
                  {u"C", REG_TYPE_TEXT, Utf16Bytes(u"3")},
                  {u"D", REG_TYPE_NUMBER, Bytes{7, 0, 0, 0}}};
  std::uint32_t index = 0;
  for (const auto& e : expected) {
    char16_t name[260] = {};
    std::uint8_t data[260] = {};
    std::uint32_t nameChars = 260;
    std::uint32_t size = 260;
    std::uint32_t type = 0;
    ASSERT_EQ(registry_.EnumValue(key, index++, name, &nameChars, &type, data, &size), REG_SUCCESS);
    EXPECT_EQ(std::u16string_view(name, nameChars), e.name);
    EXPECT_EQ(type, e.type);
    EXPECT_EQ(Bytes(data, data + size), e.data);
  }
  char16_t name[260];
  std::uint32_t nameChars = 260;
  EXPECT_EQ(registry_.EnumValue(key, index, name, &nameChars, nullptr, nullptr, nullptr),
            REG_ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryHandles, CreateMakesIntermediateKeysAndOpensAnExistingOne) {
  RegKey key = 0;
  ASSERT_EQ(registry_.CreateKey(ROOT_LOCAL_MACHINE, u"Drivers\\BuiltIn\\NORFMD1", &key),
            REG_SUCCESS);
  EXPECT_NE(key, 0u);
  EXPECT_NE(key, ROOT_LOCAL_MACHINE);
  EXPECT_EQ(registry_.SetValue(key, u"Prefix", REG_TYPE_TEXT, u"NOR", 8), REG_SUCCESS);
  EXPECT_EQ(registry_.CloseKey(key), REG_SUCCESS);

  const RegKey parent = Open(u"drivers\\builtin");
  RegKey again = 0;
  ASSERT_EQ(registry_.CreateKey(parent, u"norfmd1", &again), REG_SUCCESS);
  EXPECT_NE(again, key);  // a fresh handle, never a reused number
  std::uint32_t size = 0;
  EXPECT_EQ(registry_.QueryValue(again, u"Prefix", nullptr, nullptr, &size), REG_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(registry_.FindKey(u"Drivers\\BuiltIn")->subkeys.size(), 1u);
  EXPECT_EQ(registry_.FindKey(u"Drivers\\BuiltIn\\NORFMD1")->name, u"NORFMD1");

  // Names the platform refuses, and its nesting limit.
  for (std::u16string_view bad : {u"a\\\\b", u"\\a", u"a\\", u"tab\tname"}) {
    RegKey untouched = 0;
    EXPECT_NE(registry_.CreateKey(parent, bad, &untouched), REG_SUCCESS) << Utf16ToUtf8(bad);
    EXPECT_EQ(untouched, 0u);
  }
  std::u16string deep = u"d";
  for (std::uint32_t i = 1; i < SimRegistry::MAX_KEY_DEPTH; ++i) deep += u"\\d";
  RegKey deepest = 0;
  ASSERT_EQ(registry_.CreateKey(ROOT_LOCAL_MACHINE, deep, &deepest), REG_SUCCESS);
  EXPECT_NE(registry_.CreateKey(deepest, u"one more", &key), REG_SUCCESS);
}

TEST_F(RegistryHandles, DeletedKeyTakesItsSubtreeAndItsHandlesFail) {
  const RegKey quenvik = Open(u"SOFTWARE\\QUENVIK");
  const RegKey startup = Open(u"SOFTWARE\\QUENVIK\\STARTUP");
  const RegKey software = Open(u"SOFTWARE");
  ASSERT_EQ(registry_.DeleteKey(software, u"quenvik"), REG_SUCCESS);
  EXPECT_EQ(registry_.FindKey(u"SOFTWARE\\QUENVIK"), nullptr);
  EXPECT_EQ(registry_.Save().find("QUENVIK"), std::string::npos);

  for (const RegKey stale : {quenvik, startup}) {
    RegKey key = 0;
    std::uint32_t size = 260;
    std::uint8_t data[260];
    char16_t name[260];
    std::uint32_t nameChars = 260;
    EXPECT_NE(registry_.QueryValue(stale, u"B", nullptr, data, &size), REG_SUCCESS);
    EXPECT_NE(registry_.SetValue(stale, u"B", REG_TYPE_TEXT, u"x", 4), REG_SUCCESS);
    EXPECT_NE(registry_.EnumValue(stale, 0, name, &nameChars, nullptr, nullptr, nullptr),
              REG_SUCCESS);
    EXPECT_NE(registry_.OpenKey(stale, u"", &key), REG_SUCCESS);
    EXPECT_NE(registry_.CreateKey(stale, u"New", &key), REG_SUCCESS);
    EXPECT_NE(registry_.FlushKey(stale), REG_SUCCESS);
    EXPECT_EQ(registry_.CloseKey(stale), REG_SUCCESS);
  }
  // Recreating the key does not revive the old one's content.
  RegKey fresh = 0;
  ASSERT_EQ(registry_.CreateKey(software, u"QUENVIK", &fresh), REG_SUCCESS);
  EXPECT_EQ(registry_.FindKey(u"SOFTWARE\\QUENVIK")->subkeys.size(), 0u);
  EXPECT_EQ(registry_.DeleteKey(software, u"missing"), REG_ERROR_FILE_NOT_FOUND);
  EXPECT_NE(registry_.DeleteKey(software, u""), REG_SUCCESS);
}

TEST_F(RegistryHandles, HandlesAreCountedAndCheckedUntilClosed) {
  RegKey key = 0;
  EXPECT_EQ(registry_.OpenKey(ROOT_LOCAL_MACHINE, u"Missing\\Key", &key), REG_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, 0u);  // untouched on failure
  EXPECT_NE(registry_.OpenKey(0x1234, u"SOFTWARE", &key), REG_SUCCESS);
  const RegKey a = Open(u"SOFTWARE");
  const RegKey b = Open(u"SOFTWARE");
  EXPECT_NE(a, b);
  EXPECT_EQ(registry_.OpenKeyCount(), 2u);
  EXPECT_EQ(registry_.FlushKey(a), REG_SUCCESS);
  EXPECT_EQ(registry_.FlushKey(ROOT_LOCAL_MACHINE), REG_SUCCESS);
  EXPECT_EQ(registry_.FlushCount(), 2u);
  EXPECT_EQ(registry_.CloseKey(a), REG_SUCCESS);
  EXPECT_NE(registry_.CloseKey(a), REG_SUCCESS);
  EXPECT_NE(registry_.QueryValue(a, u"x", nullptr, nullptr, nullptr), REG_SUCCESS);
  EXPECT_NE(registry_.CloseKey(0x9999), REG_SUCCESS);
  EXPECT_NE(registry_.CloseKey(ROOT_LOCAL_MACHINE), REG_SUCCESS);
  // A value name with a line break could not be saved.
  EXPECT_NE(registry_.SetValue(b, u"two\nlines", REG_TYPE_TEXT, u"", 2), REG_SUCCESS);
  EXPECT_EQ(registry_.CloseKey(b), REG_SUCCESS);
  EXPECT_EQ(registry_.OpenKeyCount(), 0u);
}

TEST_F(RegistryHandles, CopyIsASeparateTree) {
  const RegKey key = Open(u"SOFTWARE\\QUENVIK\\STARTUP");
  SimRegistry copy = registry_;
  copy.SetText(u"SOFTWARE\\QUENVIK\\STARTUP", u"B", u"changed");
  EXPECT_EQ(copy.SetValue(key, u"A", REG_TYPE_TEXT, u"via handle", 22), REG_SUCCESS);
  EXPECT_EQ(registry_.GetText(u"SOFTWARE\\QUENVIK\\STARTUP", u"B"), u"1");
  EXPECT_EQ(registry_.GetText(u"SOFTWARE\\QUENVIK\\STARTUP", u"A"), u"2");
  EXPECT_EQ(copy.GetText(u"SOFTWARE\\QUENVIK\\STARTUP", u"A"), u"via handle");
}

}  // namespace
}  // namespace fw::sim
