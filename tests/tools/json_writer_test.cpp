// The JSON writer: every string escaped so that any bytes make valid JSON that reads back.
#include "tools/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace fw::tools {
namespace {

using namespace std::string_view_literals;

TEST(JsonStringTest, EscapesWhatJsonForbidsAndReplacesInvalidUtf8) {
  const struct {
    std::string_view value;
    std::string_view json;
  } cases[] = {
      {"", R"("")"},
      {"plain V1.1", R"("plain V1.1")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\windows\reboot.exe)", R"("C:\\windows\\reboot.exe")"},
      {"\r\n\t", R"("\r\n\t")"},
      {"a\0b"sv, R"("a\u0000b")"},
      {"\x01\x1b[2J\x1f\x7f", R"("\u0001\u001b[2J\u001f\u007f")"},
      {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xe9t\xe9", R"("\ufffdt\ufffd")"},                    // Latin-1, not UTF-8
      {"\x80\xbf", R"("\ufffd\ufffd")"},                      // stray continuation bytes
      {"\xc3", R"("\ufffd")"},                                // cut short at the end
      {"\xe2\x82x", R"("\ufffd\ufffdx")"},                    // cut short before an ASCII byte
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // an overlong "/"
      {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},            // another overlong form
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"\xf5\xff\xfe", R"("\ufffd\ufffd\ufffd")"},            // bytes no UTF-8 holds
      {"\"\\\"\x01\xff}", R"("\"\\\"\u0001\ufffd}")"},        // hostile: closes nothing early
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.value), c.json) << "value of " << c.value.size() << " bytes";
  }
}

TEST(JsonValueTest, BuildsNestedObjectsAndArraysInOrder) {
  JsonValue faults = JsonValue::Array();
  faults.Append(JsonValue::Object().Text("fault", "power:5").Bool("struck", false)).Append("x\"");
  const std::string json = JsonValue::Object()
                               .Text("outcome", "refused")
                               .TextOrNull("reason", std::nullopt)
                               .TextOrNull("model", std::string("VX\n"))
                               .Number("status", -1)
                               .Nested("faults", faults)
                               .Nested("empty", JsonValue::Array())
                               .Text("key \"q\"", "")
                               .str();
  EXPECT_EQ(json,
            R"({"outcome":"refused","reason":null,"model":"VX\n","status":-1,)"
            R"("faults":[{"fault":"power:5","struck":false},"x\""],"empty":[],"key \"q\"":""})");
}

}  // namespace
}  // namespace fw::tools
