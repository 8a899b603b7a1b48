// The REGEDIT4 reader: registry.reg text into a key tree, with the line of any fault.
#include "platform/sim/regedit_reader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include "platform/bytes.h"
#include "platform/host/text.h"
#include "platform/sim/regedit_form.h"
#include "platform/sim/text_fields.h"

namespace fw::sim {
namespace {

using NodePtr = std::shared_ptr<RegistryKeyNode>;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
// Offending text quoted in an error is cut to this many bytes.
constexpr std::size_t QUOTE_LIMIT = 24;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(s[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if ((a >= 'a' && a <= 'z' ? a - 0x20 : a) != (b >= 'a' && b <= 'z' ? b - 0x20 : b)) {
      return false;
    }
  }
  return true;
}

// 1 to maxDigits hex digits and nothing else.
std::optional<std::uint32_t> ParseHex(std::string_view s, std::size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : s) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  std::size_t n = std::min(s.size(), QUOTE_LIMIT);
  // Never cut a UTF-8 sequence in two.
  while (n < s.size() && n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  out += s.substr(0, n);
  if (n < s.size()) out += "...";
  out += '"';
  return out;
}

class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line without its LF or CRLF; false at the end of the text.
  bool Next(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    *line = text_.substr(pos_, end - pos_);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    pos_ = end + 1;
    ++number_;
    return true;
  }
  std::size_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

// A name within one parent, folded, for the loader's lookups in keys of many subkeys or values:
// a plain scan would make such files load in quadratic time. Smaller keys are scanned.
constexpr std::size_t SCAN_LIMIT = 16;

struct IndexKey {
  const void* owner;
  std::u16string folded;
  bool operator==(const IndexKey&) const = default;
};

struct IndexKeyHash {
  std::size_t operator()(const IndexKey& key) const {
    const std::size_t h = std::hash<std::u16string>{}(key.folded);
    return h ^ (std::hash<const void*>{}(key.owner) + 0x9E3779B9u + (h << 6) + (h >> 2));
  }
};

IndexKey MakeIndexKey(const void* owner, std::u16string_view name) {
  IndexKey key{owner, std::u16string(name)};
  for (char16_t& c : key.folded) c = FoldCase(c);
  return key;
}

class Loader {
 public:
  Loader(std::string_view text, RegistryKeyNode& root) : lines_(text), root_(root) {}

  // The whole text read into the tree, or what is wrong with the line reached.
  Expected<void> Run() {
    std::string_view line;
    constexpr std::string_view NO_HEADER =
        "expected the header \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\"";
    if (!lines_.Next(&line)) return Fail(NO_HEADER);
    if (line.substr(0, UTF8_BOM.size()) == UTF8_BOM) line.remove_prefix(UTF8_BOM.size());
    const std::string_view header = TrimRight(line);
    if (header != REGEDIT_HEADER && header != REGEDIT5_HEADER) return Fail(NO_HEADER);
    while (lines_.Next(&line)) {
      const std::string_view s = TrimLeft(line);
      if (s.empty() || s.front() == ';') continue;
      Expected<void> read = Unexpected("expected a [key] line, a value line or a ; comment");
      if (s.front() == '[') {
        read = KeyLine(TrimRight(s));
      } else if (s.front() == '"' || s.front() == '@') {
        read = current_ == nullptr ? Unexpected("value before any key line") : ValueLine(s);
      }
      if (!read) return Fail(read.error());
    }
    return {};
  }

 private:
  // What is wrong, with the number of the line reached.
  Unexpected Fail(std::string_view what) const {
    std::string out = "line " + std::to_string(lines_.number() == 0 ? 1 : lines_.number()) + ": ";
    out += what;
    return Unexpected(out);
  }

  Expected<void> KeyLine(std::string_view s) {
    if (s.size() < 2 || s.back() != ']') return Unexpected("key line without its closing \"]\"");
    std::string_view path = s.substr(1, s.size() - 2);
    if (!path.empty() && path.front() == '-')
      return Unexpected("deleting keys ([-...]) is not supported");
    if (!StartsWithNoCase(path, ROOT_KEY_NAME) ||
        (path.size() > ROOT_KEY_NAME.size() && path[ROOT_KEY_NAME.size()] != '\\')) {
      return Unexpected("key " + Quote(path) + " is outside HKEY_LOCAL_MACHINE");
    }
    RegistryKeyNode* node = &root_;
    if (path.size() > ROOT_KEY_NAME.size()) {
      path.remove_prefix(ROOT_KEY_NAME.size() + 1);
      std::uint32_t depth = 0;
      while (true) {
        const std::size_t end = path.find('\\');
        const std::u16string name = Utf8ToUtf16(path.substr(0, end));
        if (!ValidKeyName(name)) {
          return Unexpected(name.empty() ? "empty key name in the path"
                                         : "control character in a key name");
        }
        if (++depth > MAX_KEY_DEPTH) {
          return Unexpected("key nested deeper than " + std::to_string(MAX_KEY_DEPTH) + " levels");
        }
        node = Child(*node, name);
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
      }
    }
    current_ = node;
    return {};
  }

  RegistryKeyNode* Child(RegistryKeyNode& parent, const std::u16string& name) {
    std::vector<NodePtr>& subkeys = parent.subkeys;
    if (subkeys.size() < SCAN_LIMIT) {
      if (NodePtr child = FindChild(parent, name)) return child.get();
    } else if (const auto it = children_.find(MakeIndexKey(&parent, name)); it != children_.end()) {
      return it->second;
    }
    auto child = std::make_shared<RegistryKeyNode>();
    child->name = name;
    subkeys.push_back(child);
    if (subkeys.size() == SCAN_LIMIT) {
      for (const NodePtr& each : subkeys) {
        children_.emplace(MakeIndexKey(&parent, each->name), each.get());
      }
    } else if (subkeys.size() > SCAN_LIMIT) {
      children_.emplace(MakeIndexKey(&parent, name), child.get());
    }
    return child.get();
  }

  // A quoted string at s[*pos] ('"'), unescaped; *pos ends past the closing quote.
  static Expected<void> QuotedString(std::string_view s, std::size_t* pos, std::string* out) {
    out->clear();
    std::size_t i = *pos + 1;
    while (true) {
      if (i >= s.size()) return Unexpected("unterminated string");
      const char c = s[i];
      if (c == '"') break;
      if (c == '\\') {
        if (i + 1 >= s.size()) return Unexpected("unterminated string");
        const char next = s[i + 1];
        if (next != '\\' && next != '"') {
          std::string what = "unknown escape";
          if (next > ' ' && next < 0x7F) what += std::string(" \"\\") + next + "\"";
          return Unexpected(what + " in a string (write a backslash as \\\\, a quote as \\\")");
        }
        out->push_back(next);
        i += 2;
        continue;
      }
      out->push_back(c);
      ++i;
    }
    *pos = i + 1;
    return {};
  }

  Expected<void> ValueLine(std::string_view s) {
    std::size_t pos = 0;
    std::string bytes;
    std::u16string name;
    if (s.front() == '@') {
      pos = 1;
    } else {
      if (Expected<void> read = QuotedString(s, &pos, &bytes); !read) return read;
      name = Utf8ToUtf16(bytes);
    }
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    if (pos >= s.size() || s[pos] != '=') return Unexpected("missing \"=\" after the value name");
    std::string_view data = TrimLeft(s.substr(pos + 1));

    std::uint32_t type = REG_TYPE_TEXT;
    std::vector<std::uint8_t> value;
    if (!data.empty() && data.front() == '"') {
      std::size_t end = 0;
      if (Expected<void> read = QuotedString(data, &end, &bytes); !read) return read;
      if (!TrimLeft(data.substr(end)).empty()) {
        return Unexpected("unexpected text " + Quote(TrimLeft(data.substr(end))) +
                          " after the value");
      }
      value = TextBytes(Utf8ToUtf16(bytes));
    } else if (StartsWithNoCase(data, "dword:")) {
      const std::string_view digits = TrimRight(data.substr(6));
      const std::optional<std::uint32_t> number = ParseHex(digits, 8);
      if (!number) return Unexpected("bad dword " + Quote(digits) + " (want up to 8 hex digits)");
      type = REG_TYPE_NUMBER;
      for (int shift = 0; shift < 32; shift += 8) {
        value.push_back(static_cast<std::uint8_t>(*number >> shift));
      }
    } else if (StartsWithNoCase(data, "hex")) {
      data.remove_prefix(3);
      type = REG_TYPE_BINARY;
      if (!data.empty() && data.front() == '(') {
        const std::size_t close = data.find(')');
        const std::optional<std::uint32_t> n =
            close == std::string_view::npos ? std::nullopt : ParseHex(data.substr(1, close - 1), 8);
        if (!n)
          return Unexpected("bad value type " + Quote(data.substr(0, close)) + " (want hex(N))");
        type = *n;
        data.remove_prefix(close + 1);
      }
      if (data.empty() || data.front() != ':') return Unexpected("missing \":\" after hex");
      if (Expected<void> read = HexList(data.substr(1), &value); !read) return read;
    } else if (!data.empty() && data.front() == '-') {
      return Unexpected("deleting values (=-) is not supported");
    } else {
      return Unexpected("unknown value data " + Quote(data));
    }
    SetValue(name, type, std::move(value));
    return {};
  }

  // Comma-separated hex bytes; a line ending in "\" goes on on the next line.
  Expected<void> HexList(std::string_view list, std::vector<std::uint8_t>* out) {
    while (true) {
      list = TrimRight(list);
      const bool continues = !list.empty() && list.back() == '\\';
      if (continues) list.remove_suffix(1);
      std::size_t start = 0;
      while (true) {
        const std::size_t comma = list.find(',', start);
        const bool last = comma == std::string_view::npos;
        const std::string_view token =
            TrimRight(TrimLeft(list.substr(start, last ? std::string_view::npos : comma - start)));
        if (token.empty()) {
          // Only after the last comma of a line, or on an empty line.
          if (!last) return Unexpected("bad hex byte \"\" (two commas in a row)");
        } else {
          const std::optional<std::uint32_t> byte = ParseHex(token, 2);
          if (!byte) return Unexpected("bad hex byte " + Quote(token));
          out->push_back(static_cast<std::uint8_t>(*byte));
        }
        if (last) break;
        start = comma + 1;
      }
      if (!continues || !lines_.Next(&list)) return {};
      list = TrimLeft(list);
    }
  }

  void SetValue(const std::u16string& name, std::uint32_t type, std::vector<std::uint8_t> data) {
    std::vector<RegistryValue>& values = current_->values;
    if (values.size() < SCAN_LIMIT) {
      if (RegistryValue* value = FindValueIn(*current_, name)) {
        value->type = type;
        value->data = std::move(data);
        return;
      }
    } else if (const auto it = values_.find(MakeIndexKey(current_, name)); it != values_.end()) {
      values[it->second].type = type;
      values[it->second].data = std::move(data);
      return;
    }
    values.push_back(RegistryValue{name, type, std::move(data)});
    if (values.size() == SCAN_LIMIT) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        values_.emplace(MakeIndexKey(current_, values[i].name), i);
      }
    } else if (values.size() > SCAN_LIMIT) {
      values_.emplace(MakeIndexKey(current_, name), values.size() - 1);
    }
  }

  LineReader lines_;
  RegistryKeyNode& root_;
  RegistryKeyNode* current_ = nullptr;
  std::unordered_map<IndexKey, RegistryKeyNode*, IndexKeyHash> children_;
  std::unordered_map<IndexKey, std::size_t, IndexKeyHash> values_;
};

}  // namespace

Expected<void> ReadRegedit4(std::string_view text, RegistryKeyNode& root) {
  return Loader(text, root).Run();
}

}  // namespace fw::sim
