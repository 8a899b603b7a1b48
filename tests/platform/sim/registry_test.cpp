// Tests of the simulated registry's handles: names without case and the handle contracts.
#include "platform/sim/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/text.h"
#include "tests/platform/sim/registry_test_helpers.h"

namespace fw::sim {
namespace {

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

// The saved file stays within what the folder's reader takes: a value or key that could pass it
// fails as on a full registry, and what was kept before saves and loads back.
TEST_F(RegistryHandles, AKeyOrValueThatWouldOutgrowTheSavedFileFailsAsAFullRegistry) {
  const RegKey key = Open(u"SOFTWARE\\QUENVIK\\STARTUP");
  const std::vector<std::uint8_t> twoMiB(std::size_t{2} << 20, 0xA5);
  EXPECT_EQ(registry_.SetValue(key, u"big", REG_TYPE_BINARY, twoMiB.data(),
                               static_cast<std::uint32_t>(twoMiB.size())),
            REG_ERROR_REGISTRY_FULL);
  EXPECT_EQ(registry_.FindValue(u"SOFTWARE\\QUENVIK\\STARTUP", u"big"), nullptr);

  // Values of 64 KiB until the registry is full, then keys until it is.
  const std::vector<std::uint8_t> piece(64u << 10, 0x5A);
  int kept = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::u16string name = u"v" + Widen(std::to_string(i));
    const RegStatus status = registry_.SetValue(key, name, REG_TYPE_BINARY, piece.data(),
                                                static_cast<std::uint32_t>(piece.size()));
    if (status != REG_SUCCESS) {
      EXPECT_EQ(status, REG_ERROR_REGISTRY_FULL);
      break;
    }
    ++kept;
  }
  EXPECT_GT(kept, 4);
  EXPECT_LT(kept, 1000);
  // Replacing a value with a smaller one still goes, and makes room.
  EXPECT_EQ(registry_.SetValue(key, u"v0", REG_TYPE_BINARY, piece.data(), 4), REG_SUCCESS);
  RegKey made = 0;
  RegStatus status = REG_SUCCESS;
  for (int i = 0; i < 1000000 && status == REG_SUCCESS; ++i) {
    status = registry_.CreateKey(key, std::u16string(200, u'k') + Widen(std::to_string(i)), &made);
    if (status == REG_SUCCESS) {
      EXPECT_EQ(registry_.CloseKey(made), REG_SUCCESS);
    }
  }
  EXPECT_EQ(status, REG_ERROR_REGISTRY_FULL);

  const std::string saved = registry_.Save();
  EXPECT_LE(saved.size(), SimRegistry::MAX_SAVED_BYTES);
  const Expected<SimRegistry> loaded = SimRegistry::Load(saved);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->Save(), saved);
}

// registry.reg is UTF-8: half a surrogate pair could only be saved replaced, so it is refused; a
// whole pair is one character and kept.
TEST_F(RegistryHandles, ANameWithALoneSurrogateIsRefusedAndAPairKept) {
  const RegKey key = Open(u"SOFTWARE\\QUENVIK\\STARTUP");
  const std::uint32_t one = 1;
  const std::u16string lone[] = {{u'a', u'\xD800'}, {u'\xDC00', u'b'}, {u'\xDC00', u'\xD800'}};
  for (const std::u16string& name : lone) {
    SCOPED_TRACE(name.size());
    EXPECT_EQ(registry_.SetValue(key, name, REG_TYPE_NUMBER, &one, 4), REG_ERROR_INVALID_PARAMETER);
    RegKey made = 0;
    EXPECT_EQ(registry_.CreateKey(key, name, &made), REG_ERROR_INVALID_PARAMETER);
  }
  const std::u16string pair = u"clef \U0001D11E";
  ASSERT_EQ(registry_.SetValue(key, pair, REG_TYPE_NUMBER, &one, 4), REG_SUCCESS);
  const Expected<SimRegistry> loaded = SimRegistry::Load(registry_.Save());
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_NE(loaded->FindValue(u"SOFTWARE\\QUENVIK\\STARTUP", pair), nullptr);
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
