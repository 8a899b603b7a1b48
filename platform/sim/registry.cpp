// The simulated registry: the HKEY_LOCAL_MACHINE tree, its handles and its direct access.
#include "platform/sim/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

#include "platform/bytes.h"
#include "platform/host/text.h"
#include "platform/sim/regedit_reader.h"
#include "platform/sim/regedit_writer.h"

namespace fw::sim {
namespace {

using NodePtr = std::shared_ptr<RegistryKeyNode>;

// --- Names and paths ---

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

NodePtr FindOrAddChild(RegistryKeyNode& node, std::u16string_view name) {
  if (NodePtr child = FindChild(node, name)) return child;
  auto child = std::make_shared<RegistryKeyNode>();
  child->name = std::u16string(name);
  node.subkeys.push_back(child);
  return child;
}

// An existing value keeps its place (and the spelling of its name); a new one goes last.
void SetIn(RegistryKeyNode& node, std::u16string_view name, std::uint32_t type,
           std::vector<std::uint8_t> data) {
  if (RegistryValue* value = FindValueIn(node, name)) {
    value->type = type;
    value->data = std::move(data);
    return;
  }
  node.values.push_back(RegistryValue{std::u16string(name), type, std::move(data)});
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

}  // namespace

SimRegistry::SimRegistry() : root_(std::make_shared<RegistryKeyNode>()) {
  root_->name = std::u16string(u"HKEY_LOCAL_MACHINE");
}

SimRegistry::SimRegistry(const SimRegistry& other)
    : nextHandle_(other.nextHandle_), flushes_(other.flushes_), form_(other.form_) {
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
    handles_.emplace(key, OpenHandle{std::move(node), open.depth, open.pathUnits});
  }
}

SimRegistry& SimRegistry::operator=(const SimRegistry& other) {
  if (this != &other) *this = SimRegistry(other);
  return *this;
}

Expected<SimRegistry> SimRegistry::Load(std::string_view text) {
  SimRegistry registry;
  const Expected<std::string> decoded = DecodeRegedit(text, &registry.form_);
  if (!decoded) return Unexpected("line 1: " + decoded.error());
  if (Expected<void> read = ReadRegedit4(*decoded, *registry.root_); !read) {
    return Unexpected(read.error());
  }
  return registry;
}

std::string SimRegistry::Save() const { return EncodeRegedit(WriteRegedit4(*root_), form_); }

// --- Handle operations ---

bool SimRegistry::Resolve(RegKey key, OpenHandle* open) const {
  if (key == ROOT_LOCAL_MACHINE) {
    *open = OpenHandle{root_, 0, 0};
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

// Each unit of a name at most three bytes of UTF-8, or an escaped character's two; each byte
// of data at most four characters of hex with its share of the line continuations; then the
// line's quotes, type and end. Twice that in the UTF-16 form.
std::size_t SimRegistry::KeyBound(std::size_t pathUnits) const {
  return (form_.utf16 ? 2 : 1) * (48 + 3 * pathUnits);
}

std::size_t SimRegistry::ValueBound(std::size_t nameUnits, std::size_t dataBytes) const {
  return (form_.utf16 ? 2 : 1) * (32 + 3 * nameUnits + 4 * dataBytes);
}

std::size_t SimRegistry::TreeBound(const RegistryKeyNode& node, std::size_t pathUnits) const {
  std::size_t bound = KeyBound(pathUnits);
  for (const RegistryValue& value : node.values) {
    bound += ValueBound(value.name.size(), value.data.size());
  }
  for (const NodePtr& child : node.subkeys) {
    bound += TreeBound(*child, pathUnits + 1 + child->name.size());
  }
  return bound;
}

std::size_t SimRegistry::SavedBound() {
  // The header and the blank lines between the keys are in the constants above.
  if (!savedBound_) savedBound_ = 64 + TreeBound(*root_, 0);
  return *savedBound_;
}

RegStatus SimRegistry::OpenKey(RegKey root, std::u16string_view path, RegKey* key) {
  if (key == nullptr) return REG_ERROR_INVALID_PARAMETER;
  OpenHandle base;
  if (!Resolve(root, &base)) return REG_ERROR_INVALID_HANDLE;
  std::vector<std::u16string_view> parts;
  if (!SplitPath(path, true, &parts)) return REG_ERROR_FILE_NOT_FOUND;
  NodePtr node = base.node;
  std::size_t pathUnits = base.pathUnits;
  for (std::u16string_view part : parts) {
    node = FindChild(*node, part);
    if (node == nullptr) return REG_ERROR_FILE_NOT_FOUND;
    pathUnits += 1 + part.size();
  }
  *key = AddHandle(OpenHandle{std::move(node),
                              base.depth + static_cast<std::uint32_t>(parts.size()), pathUnits});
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
  // The keys this makes, counted before any is made.
  std::size_t added = 0;
  std::size_t pathUnits = base.pathUnits;
  const RegistryKeyNode* existing = base.node.get();
  for (std::u16string_view part : parts) {
    pathUnits += 1 + part.size();
    const NodePtr child = existing != nullptr ? FindChild(*existing, part) : nullptr;
    if (child == nullptr) added += KeyBound(pathUnits);
    existing = child.get();
  }
  if (added > SavedRoom()) {
    return REG_ERROR_REGISTRY_FULL;
  }
  NodePtr node = base.node;
  for (std::u16string_view part : parts) node = FindOrAddChild(*node, part);
  savedBound_ = SavedBound() + added;
  *key = AddHandle(OpenHandle{std::move(node),
                              base.depth + static_cast<std::uint32_t>(parts.size()), pathUnits});
  return REG_SUCCESS;
}

RegStatus SimRegistry::QueryValue(RegKey key, std::u16string_view name, std::uint32_t* type,
                                  void* data, std::uint32_t* byteCount) {
  OpenHandle open;
  if (!Resolve(key, &open)) return REG_ERROR_INVALID_HANDLE;
  if (data != nullptr && byteCount == nullptr) return REG_ERROR_INVALID_PARAMETER;
  const RegistryValue* value = FindValueIn(std::as_const(*open.node), name);
  if (value == nullptr) return REG_ERROR_FILE_NOT_FOUND;
  return CopyOut(*value, type, data, byteCount);
}

RegStatus SimRegistry::SetValue(RegKey key, std::u16string_view name, std::uint32_t type,
                                const void* data, std::uint32_t byteCount) {
  OpenHandle open;
  if (!Resolve(key, &open)) return REG_ERROR_INVALID_HANDLE;
  if ((data == nullptr && byteCount != 0) || HasLineBreak(name) || HasLoneSurrogate(name)) {
    return REG_ERROR_INVALID_PARAMETER;
  }
  const RegistryValue* old = FindValueIn(std::as_const(*open.node), name);
  const std::size_t before = old != nullptr ? ValueBound(old->name.size(), old->data.size()) : 0;
  const std::size_t after = ValueBound(old != nullptr ? old->name.size() : name.size(), byteCount);
  if (after > before && after - before > SavedRoom()) {
    return REG_ERROR_REGISTRY_FULL;
  }
  savedBound_ = SavedBound() - before + after;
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
      savedBound_.reset();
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
  savedBound_.reset();  // the caller may change what it finds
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
  savedBound_.reset();
  std::vector<std::u16string_view> parts;
  (void)SplitPath(path, false, &parts);  // lenient: never fails
  RegistryKeyNode* node = root_.get();
  for (std::u16string_view part : parts) node = FindOrAddChild(*node, part).get();
  return *node;
}

const RegistryValue* SimRegistry::FindValue(std::u16string_view path,
                                            std::u16string_view name) const {
  const RegistryKeyNode* node = FindKey(path);
  return node == nullptr ? nullptr : FindValueIn(*node, name);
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
  return LoadLe32(value->data.data());
}

}  // namespace fw::sim
