// The simulated registry: the HKEY_LOCAL_MACHINE tree, its handle operations and REGEDIT4 files.
#include "platform/sim/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

#include "platform/text.h"

namespace fw::sim {
namespace {

using NodePtr = std::shared_ptr<RegistryKeyNode>;

constexpr std::string_view HEADER = "REGEDIT4";
constexpr std::string_view ROOT_NAME = "HKEY_LOCAL_MACHINE";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
// regedit keeps hex lines within 80 columns.
constexpr std::size_t HEX_LINE_WIDTH = 80;
// Offending text quoted in an error is cut to this many bytes.
constexpr std::size_t QUOTE_LIMIT = 24;

// --- Names and paths ---

bool ValidKeyName(std::u16string_view name) {
  if (name.empty()) return false;
  for (char16_t c : name) {
    if (c < 0x20) return false;
  }
  return true;
}

bool HasLineBreak(std::u16string_view name) {
  return name.find(u'\n') != std::u16string_view::npos ||
         name.find(u'\r') != std::u16string_view::npos;
}

// Splits a backslash-separated path. Strict: an empty component refuses the whole path; else
// empty components are skipped. The empty path has no components.
bool SplitPath(std::u16string_view path, bool strict, std::vector<std::u16string_view>* parts) {
  parts->clear();
  if (path.empty()) return true;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(u'\\', start);
    const std::u16string_view part = path.substr(
        start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    if (!part.empty()) {
      parts->push_back(part);
    } else if (strict) {
      return false;
    }
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

NodePtr FindChild(const RegistryKeyNode& node, std::u16string_view name) {
  for (const NodePtr& child : node.subkeys) {
    if (EqualsIgnoreCase(child->name, name)) return child;
  }
  return nullptr;
}

NodePtr FindOrAddChild(RegistryKeyNode& node, std::u16string_view name) {
  if (NodePtr child = FindChild(node, name)) return child;
  auto child = std::make_shared<RegistryKeyNode>();
  child->name = std::u16string(name);
  node.subkeys.push_back(child);
  return child;
}

RegistryValue* FindIn(RegistryKeyNode& node, std::u16string_view name) {
  for (RegistryValue& value : node.values) {
    if (EqualsIgnoreCase(value.name, name)) return &value;
  }
  return nullptr;
}

const RegistryValue* FindIn(const RegistryKeyNode& node, std::u16string_view name) {
  return FindIn(const_cast<RegistryKeyNode&>(node), name);
}

// An existing value keeps its place (and the spelling of its name); a new one goes last.
void SetIn(RegistryKeyNode& node, std::u16string_view name, std::uint32_t type,
           std::vector<std::uint8_t> data) {
  if (RegistryValue* value = FindIn(node, name)) {
    value->type = type;
    value->data = std::move(data);
    return;
  }
  node.values.push_back(RegistryValue{std::u16string(name), type, std::move(data)});
}

std::vector<std::uint8_t> TextBytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 * text.size() + 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

char16_t CharAt(const std::vector<std::uint8_t>& data, std::size_t index) {
  return static_cast<char16_t>(data[2 * index] | (data[2 * index + 1] << 8));
}

// Copies a value out under the query contract: a value larger than the capacity stores nothing.
RegStatus CopyOut(const RegistryValue& value, std::uint32_t* type, void* data,
                  std::uint32_t* byteCount) {
  const std::size_t size = value.data.size();
  if (type != nullptr) *type = value.type;
  if (data != nullptr) {
    if (size > *byteCount) {
      *byteCount = static_cast<std::uint32_t>(size);
      return REG_ERROR_MORE_DATA;
    }
    if (size != 0) std::memcpy(data, value.data.data(), size);
  }
  if (byteCount != nullptr) *byteCount = static_cast<std::uint32_t>(size);
  return REG_SUCCESS;
}

// Marks a key and everything below it deleted, without recursion: nesting depth is unbounded for
// keys made through the direct helpers.
void MarkDeleted(RegistryKeyNode& top) {
  std::vector<RegistryKeyNode*> pending{&top};
  while (!pending.empty()) {
    RegistryKeyNode* node = pending.back();
    pending.pop_back();
    node->deleted = true;
    for (const NodePtr& child : node->subkeys) pending.push_back(child.get());
  }
}

NodePtr CloneTree(const RegistryKeyNode& source,
                  std::unordered_map<const RegistryKeyNode*, NodePtr>* clones) {
  auto top = std::make_shared<RegistryKeyNode>();
  std::vector<std::pair<const RegistryKeyNode*, RegistryKeyNode*>> pending{{&source, top.get()}};
  (*clones)[&source] = top;
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    to->name = from->name;
    to->values = from->values;
    to->deleted = from->deleted;
    for (const NodePtr& child : from->subkeys) {
      auto copy = std::make_shared<RegistryKeyNode>();
      to->subkeys.push_back(copy);
      (*clones)[child.get()] = copy;
      pending.emplace_back(child.get(), copy.get());
    }
  }
  return top;
}

// --- REGEDIT4 text ---

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return s.substr(0, n);
}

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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to maxDigits hex digits and nothing else.
std::optional<std::uint32_t> ParseHex(std::string_view s, std::size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : s) {
    const int digit = HexDigit(c);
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

  // Empty on success, else what is wrong with the line reached.
  std::string Run() {
    std::string_view line;
    if (!lines_.Next(&line)) return Fail("expected the header \"REGEDIT4\"");
    if (line.substr(0, UTF8_BOM.size()) == UTF8_BOM) line.remove_prefix(UTF8_BOM.size());
    if (TrimRight(line) != HEADER) return Fail("expected the header \"REGEDIT4\"");
    while (lines_.Next(&line)) {
      const std::string_view s = TrimLeft(line);
      std::string error;
      if (s.empty() || s.front() == ';') continue;
      if (s.front() == '[') {
        error = KeyLine(TrimRight(s));
      } else if (s.front() == '"' || s.front() == '@') {
        error = current_ == nullptr ? "value before any key line" : ValueLine(s);
      } else {
        error = "expected a [key] line, a value line or a ; comment";
      }
      if (!error.empty()) return Fail(error);
    }
    return {};
  }

 private:
  std::string Fail(std::string_view what) const {
    std::string out = "line " + std::to_string(lines_.number() == 0 ? 1 : lines_.number()) + ": ";
    out += what;
    return out;
  }

  std::string KeyLine(std::string_view s) {
    if (s.size() < 2 || s.back() != ']') return "key line without its closing \"]\"";
    std::string_view path = s.substr(1, s.size() - 2);
    if (!path.empty() && path.front() == '-') return "deleting keys ([-...]) is not supported";
    if (!StartsWithNoCase(path, ROOT_NAME) ||
        (path.size() > ROOT_NAME.size() && path[ROOT_NAME.size()] != '\\')) {
      return "key " + Quote(path) + " is outside HKEY_LOCAL_MACHINE";
    }
    RegistryKeyNode* node = &root_;
    if (path.size() > ROOT_NAME.size()) {
      path.remove_prefix(ROOT_NAME.size() + 1);
      std::uint32_t depth = 0;
      while (true) {
        const std::size_t end = path.find('\\');
        const std::u16string name = Utf8ToUtf16(path.substr(0, end));
        if (!ValidKeyName(name)) {
          return name.empty() ? "empty key name in the path" : "control character in a key name";
        }
        if (++depth > SimRegistry::MAX_KEY_DEPTH) {
          return "key nested deeper than " + std::to_string(SimRegistry::MAX_KEY_DEPTH) + " levels";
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
  static std::string QuotedString(std::string_view s, std::size_t* pos, std::string* out) {
    out->clear();
    std::size_t i = *pos + 1;
    while (true) {
      if (i >= s.size()) return "unterminated string";
      const char c = s[i];
      if (c == '"') break;
      if (c == '\\') {
        if (i + 1 >= s.size()) return "unterminated string";
        const char next = s[i + 1];
        if (next != '\\' && next != '"') {
          std::string what = "unknown escape";
          if (next > ' ' && next < 0x7F) what += std::string(" \"\\") + next + "\"";
          return what + " in a string (write a backslash as \\\\, a quote as \\\")";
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

  std::string ValueLine(std::string_view s) {
    std::size_t pos = 0;
    std::string bytes;
    std::u16string name;
    if (s.front() == '@') {
      pos = 1;
    } else {
      if (std::string error = QuotedString(s, &pos, &bytes); !error.empty()) return error;
      name = Utf8ToUtf16(bytes);
    }
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    if (pos >= s.size() || s[pos] != '=') return "missing \"=\" after the value name";
    std::string_view data = TrimLeft(s.substr(pos + 1));

    std::uint32_t type = REG_TYPE_TEXT;
    std::vector<std::uint8_t> value;
    if (!data.empty() && data.front() == '"') {
      std::size_t end = 0;
      if (std::string error = QuotedString(data, &end, &bytes); !error.empty()) return error;
      if (!TrimLeft(data.substr(end)).empty()) {
        return "unexpected text " + Quote(TrimLeft(data.substr(end))) + " after the value";
      }
      value = TextBytes(Utf8ToUtf16(bytes));
    } else if (StartsWithNoCase(data, "dword:")) {
      const std::string_view digits = TrimRight(data.substr(6));
      const std::optional<std::uint32_t> number = ParseHex(digits, 8);
      if (!number) return "bad dword " + Quote(digits) + " (want up to 8 hex digits)";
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
        if (!n) return "bad value type " + Quote(data.substr(0, close)) + " (want hex(N))";
        type = *n;
        data.remove_prefix(close + 1);
      }
      if (data.empty() || data.front() != ':') return "missing \":\" after hex";
      if (std::string error = HexList(data.substr(1), &value); !error.empty()) return error;
    } else if (!data.empty() && data.front() == '-') {
      return "deleting values (=-) is not supported";
    } else {
      return "unknown value data " + Quote(data);
    }
    SetValue(name, type, std::move(value));
    return {};
  }

  // Comma-separated hex bytes; a line ending in "\" goes on on the next line.
  std::string HexList(std::string_view list, std::vector<std::uint8_t>* out) {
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
          if (!last) return "bad hex byte \"\" (two commas in a row)";
        } else {
          const std::optional<std::uint32_t> byte = ParseHex(token, 2);
          if (!byte) return "bad hex byte " + Quote(token);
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
      if (RegistryValue* value = FindIn(*current_, name)) {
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

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
}

// Text that a quoted string keeps exactly: terminated UTF-16 with no zero, line break or unpaired
// surrogate before the terminator. Anything else is saved as hex(1).
bool SavesAsText(const std::vector<std::uint8_t>& data) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  const std::size_t chars = data.size() / 2 - 1;
  if (CharAt(data, chars) != 0) return false;
  for (std::size_t i = 0; i < chars; ++i) {
    const char16_t c = CharAt(data, i);
    if (c == 0 || c == u'\r' || c == u'\n') return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= chars) return false;
      const char16_t low = CharAt(data, i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

void AppendHexByte(std::string& out, std::uint8_t byte) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  out.push_back(DIGITS[byte >> 4]);
  out.push_back(DIGITS[byte & 0xF]);
}

void AppendValue(std::string& out, const RegistryValue& value) {
  const std::size_t lineStart = out.size();
  if (value.name.empty()) {
    out += '@';
  } else {
    out += '"';
    AppendEscaped(out, Utf16ToUtf8(value.name));
    out += '"';
  }
  out += '=';
  const std::vector<std::uint8_t>& data = value.data;
  if (value.type == REG_TYPE_TEXT && SavesAsText(data)) {
    std::u16string text(data.size() / 2 - 1, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = CharAt(data, i);
    out += '"';
    AppendEscaped(out, Utf16ToUtf8(text));
    out += "\"\n";
    return;
  }
  if (value.type == REG_TYPE_NUMBER && data.size() == 4) {
    out += "dword:";
    for (int i = 3; i >= 0; --i) AppendHexByte(out, data[static_cast<std::size_t>(i)]);
    out += '\n';
    return;
  }
  if (value.type == REG_TYPE_BINARY) {
    out += "hex:";
  } else {
    char type[16];
    std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value.type));
    out += type;
  }
  std::size_t column = out.size() - lineStart;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const bool more = i + 1 < data.size();
    // Room for "xx," and the continuation backslash.
    if (i > 0 && column + 3 + 1 > HEX_LINE_WIDTH) {
      out += "\\\n  ";
      column = 2;
    }
    AppendHexByte(out, data[i]);
    column += 2;
    if (more) {
      out += ',';
      ++column;
    }
  }
  out += '\n';
}

void AppendValues(std::string& out, const RegistryKeyNode& node) {
  for (const RegistryValue& value : node.values) AppendValue(out, value);
}

}  // namespace

SimRegistry::SimRegistry() : root_(std::make_shared<RegistryKeyNode>()) {
  root_->name = std::u16string(u"HKEY_LOCAL_MACHINE");
}

SimRegistry::SimRegistry(const SimRegistry& other)
    : nextHandle_(other.nextHandle_), flushes_(other.flushes_) {
  std::unordered_map<const RegistryKeyNode*, NodePtr> clones;
  root_ = CloneTree(*other.root_, &clones);
  for (const auto& [key, open] : other.handles_) {
    const auto it = clones.find(open.node.get());
    NodePtr node;
    if (it != clones.end()) {
      node = it->second;
    } else {
      // A handle on a deleted key: it only has to keep failing.
      node = std::make_shared<RegistryKeyNode>();
      node->name = open.node->name;
      node->deleted = true;
    }
    handles_.emplace(key, OpenHandle{std::move(node), open.depth});
  }
}

SimRegistry& SimRegistry::operator=(const SimRegistry& other) {
  if (this != &other) *this = SimRegistry(other);
  return *this;
}

std::optional<SimRegistry> SimRegistry::Load(std::string_view text, std::string* error) {
  SimRegistry registry;
  std::string failure = Loader(text, *registry.root_).Run();
  if (!failure.empty()) {
    if (error != nullptr) *error = std::move(failure);
    return std::nullopt;
  }
  return registry;
}

std::string SimRegistry::Save() const {
  std::string out(HEADER);
  out += "\n\n";
  std::string path(ROOT_NAME);
  if (!root_->values.empty()) {
    out += '[' + path + "]\n";
    AppendValues(out, *root_);
    out += '\n';
  }
  // Depth first without recursion, so any nesting saves.
  struct Frame {
    const RegistryKeyNode* node;
    std::size_t next;
    std::size_t pathSize;
  };
  std::vector<Frame> stack{{root_.get(), 0, path.size()}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.node->subkeys.size()) {
      stack.pop_back();
      continue;
    }
    const RegistryKeyNode& child = *frame.node->subkeys[frame.next++];
    path.resize(frame.pathSize);
    path += '\\';
    path += Utf16ToUtf8(child.name);
    out += '[';
    out += path;
    out += "]\n";
    AppendValues(out, child);
    out += '\n';
    stack.push_back({&child, 0, path.size()});
  }
  return out;
}

// --- Handle operations ---

bool SimRegistry::Resolve(RegKey key, OpenHandle* open) const {
  if (key == ROOT_LOCAL_MACHINE) {
    *open = OpenHandle{root_, 0};
    return true;
  }
  const auto it = handles_.find(key);
  if (it == handles_.end() || it->second.node->deleted) return false;
  *open = it->second;
  return true;
}

RegKey SimRegistry::AddHandle(OpenHandle open) {
  // Numbers are never reused, so a closed handle stays invalid.
  RegKey key = 0;
  do {
    key = nextHandle_++;
  } while (key == 0 || key == ROOT_LOCAL_MACHINE || handles_.count(key) != 0);
  handles_.emplace(key, std::move(open));
  return key;
}

RegStatus SimRegistry::OpenKey(RegKey root, std::u16string_view path, RegKey* key) {
  if (key == nullptr) return REG_ERROR_INVALID_PARAMETER;
  OpenHandle base;
  if (!Resolve(root, &base)) return REG_ERROR_INVALID_HANDLE;
  std::vector<std::u16string_view> parts;
  if (!SplitPath(path, true, &parts)) return REG_ERROR_FILE_NOT_FOUND;
  NodePtr node = base.node;
  for (std::u16string_view part : parts) {
    node = FindChild(*node, part);
    if (node == nullptr) return REG_ERROR_FILE_NOT_FOUND;
  }
  *key =
      AddHandle(OpenHandle{std::move(node), base.depth + static_cast<std::uint32_t>(parts.size())});
  return REG_SUCCESS;
}

RegStatus SimRegistry::CreateKey(RegKey parent, std::u16string_view subkey, RegKey* key) {
  if (key == nullptr) return REG_ERROR_INVALID_PARAMETER;
  OpenHandle base;
  if (!Resolve(parent, &base)) return REG_ERROR_INVALID_HANDLE;
  std::vector<std::u16string_view> parts;
  if (!SplitPath(subkey, true, &parts)) return REG_ERROR_INVALID_PARAMETER;
  for (std::u16string_view part : parts) {
    if (!ValidKeyName(part)) return REG_ERROR_INVALID_PARAMETER;
  }
  if (parts.size() > MAX_KEY_DEPTH - base.depth) return REG_ERROR_INVALID_PARAMETER;
  NodePtr node = base.node;
  for (std::u16string_view part : parts) node = FindOrAddChild(*node, part);
  *key =
      AddHandle(OpenHandle{std::move(node), base.depth + static_cast<std::uint32_t>(parts.size())});
  return REG_SUCCESS;
}

RegStatus SimRegistry::QueryValue(RegKey key, std::u16string_view name, std::uint32_t* type,
                                  void* data, std::uint32_t* byteCount) {
  OpenHandle open;
  if (!Resolve(key, &open)) return REG_ERROR_INVALID_HANDLE;
  if (data != nullptr && byteCount == nullptr) return REG_ERROR_INVALID_PARAMETER;
  const RegistryValue* value = FindIn(std::as_const(*open.node), name);
  if (value == nullptr) return REG_ERROR_FILE_NOT_FOUND;
  return CopyOut(*value, type, data, byteCount);
}

RegStatus SimRegistry::SetValue(RegKey key, std::u16string_view name, std::uint32_t type,
                                const void* data, std::uint32_t byteCount) {
  OpenHandle open;
  if (!Resolve(key, &open)) return REG_ERROR_INVALID_HANDLE;
  if ((data == nullptr && byteCount != 0) || HasLineBreak(name)) {
    return REG_ERROR_INVALID_PARAMETER;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  SetIn(*open.node, name, type,
        byteCount == 0 ? std::vector<std::uint8_t>{}
                       : std::vector<std::uint8_t>(bytes, bytes + byteCount));
  return REG_SUCCESS;
}

RegStatus SimRegistry::EnumValue(RegKey key, std::uint32_t index, char16_t* name,
                                 std::uint32_t* nameChars, std::uint32_t* type, void* data,
                                 std::uint32_t* byteCount) {
  OpenHandle open;
  if (!Resolve(key, &open)) return REG_ERROR_INVALID_HANDLE;
  if (name == nullptr || nameChars == nullptr || (data != nullptr && byteCount == nullptr)) {
    return REG_ERROR_INVALID_PARAMETER;
  }
  const std::vector<RegistryValue>& values = open.node->values;
  if (index >= values.size()) return REG_ERROR_NO_MORE_ITEMS;
  const RegistryValue& value = values[index];
  // Both must fit before either buffer is written.
  if (value.name.size() >= *nameChars) return REG_ERROR_MORE_DATA;
  if (data != nullptr && value.data.size() > *byteCount) {
    *byteCount = static_cast<std::uint32_t>(value.data.size());
    return REG_ERROR_MORE_DATA;
  }
  std::copy(value.name.begin(), value.name.end(), name);
  name[value.name.size()] = u'\0';
  *nameChars = static_cast<std::uint32_t>(value.name.size());
  return CopyOut(value, type, data, byteCount);
}

RegStatus SimRegistry::DeleteKey(RegKey parent, std::u16string_view subkey) {
  OpenHandle base;
  if (!Resolve(parent, &base)) return REG_ERROR_INVALID_HANDLE;
  std::vector<std::u16string_view> parts;
  if (!SplitPath(subkey, true, &parts) || parts.empty()) return REG_ERROR_INVALID_PARAMETER;
  NodePtr node = base.node;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    node = FindChild(*node, parts[i]);
    if (node == nullptr) return REG_ERROR_FILE_NOT_FOUND;
  }
  std::vector<NodePtr>& siblings = node->subkeys;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (EqualsIgnoreCase((*it)->name, parts.back())) {
      MarkDeleted(**it);
      siblings.erase(it);
      return REG_SUCCESS;
    }
  }
  return REG_ERROR_FILE_NOT_FOUND;
}

RegStatus SimRegistry::FlushKey(RegKey key) {
  OpenHandle open;
  if (!Resolve(key, &open)) return REG_ERROR_INVALID_HANDLE;
  ++flushes_;
  return REG_SUCCESS;
}

RegStatus SimRegistry::CloseKey(RegKey key) {
  // HKEY_LOCAL_MACHINE is never opened, so closing it is a caller's fault too. A handle on a
  // deleted key still closes.
  return handles_.erase(key) != 0 ? REG_SUCCESS : REG_ERROR_INVALID_HANDLE;
}

// --- Direct access ---

RegistryKeyNode* SimRegistry::FindKey(std::u16string_view path) {
  return const_cast<RegistryKeyNode*>(std::as_const(*this).FindKey(path));
}

const RegistryKeyNode* SimRegistry::FindKey(std::u16string_view path) const {
  std::vector<std::u16string_view> parts;
  (void)SplitPath(path, false, &parts);  // lenient: never fails
  const RegistryKeyNode* node = root_.get();
  for (std::u16string_view part : parts) {
    const NodePtr child = FindChild(*node, part);
    if (child == nullptr) return nullptr;
    node = child.get();
  }
  return node;
}

RegistryKeyNode& SimRegistry::CreateKeyPath(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  (void)SplitPath(path, false, &parts);  // lenient: never fails
  RegistryKeyNode* node = root_.get();
  for (std::u16string_view part : parts) node = FindOrAddChild(*node, part).get();
  return *node;
}

const RegistryValue* SimRegistry::FindValue(std::u16string_view path,
                                            std::u16string_view name) const {
  const RegistryKeyNode* node = FindKey(path);
  return node == nullptr ? nullptr : FindIn(*node, name);
}

void SimRegistry::Set(std::u16string_view path, std::u16string_view name, std::uint32_t type,
                      std::vector<std::uint8_t> data) {
  SetIn(CreateKeyPath(path), name, type, std::move(data));
}

void SimRegistry::SetText(std::u16string_view path, std::u16string_view name,
                          std::u16string_view text) {
  Set(path, name, REG_TYPE_TEXT, TextBytes(text));
}

void SimRegistry::SetNumber(std::u16string_view path, std::u16string_view name,
                            std::uint32_t number) {
  std::vector<std::uint8_t> bytes;
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(number >> shift));
  Set(path, name, REG_TYPE_NUMBER, std::move(bytes));
}

std::optional<std::u16string> SimRegistry::GetText(std::u16string_view path,
                                                   std::u16string_view name) const {
  const RegistryValue* value = FindValue(path, name);
  if (value == nullptr) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i < value->data.size() / 2; ++i) {
    const char16_t c = CharAt(value->data, i);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

std::optional<std::uint32_t> SimRegistry::GetNumber(std::u16string_view path,
                                                    std::u16string_view name) const {
  const RegistryValue* value = FindValue(path, name);
  if (value == nullptr || value->data.size() != 4) return std::nullopt;
  const std::vector<std::uint8_t>& d = value->data;
  return static_cast<std::uint32_t>(d[0] | (d[1] << 8) | (d[2] << 16)) |
         (static_cast<std::uint32_t>(d[3]) << 24);
}

}  // namespace fw::sim
