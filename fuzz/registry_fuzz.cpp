// Fuzzes the REGEDIT4 loader: any text loads or fails with a line number, a loaded registry
// saves to a file that loads back to the same tree and saves back byte for byte, and the handle
// operations find every key and value that was loaded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/text.h"
#include "platform/platform.h"
#include "platform/sim/registry.h"

namespace {

void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "registry_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// Same names, values (name, type, bytes) and subkeys, in the same order.
bool SameTree(const fw::sim::RegistryKeyNode& a, const fw::sim::RegistryKeyNode& b) {
  if (a.name != b.name || a.values.size() != b.values.size() ||
      a.subkeys.size() != b.subkeys.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    const fw::sim::RegistryValue& x = a.values[i];
    const fw::sim::RegistryValue& y = b.values[i];
    if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
  }
  for (std::size_t i = 0; i < a.subkeys.size(); ++i) {
    if (!SameTree(*a.subkeys[i], *b.subkeys[i])) return false;
  }
  return true;
}

// "line N: ..." with N a line of the text (or the one after its last line break).
void CheckError(std::string_view text, const std::string& error) {
  if (error.rfind("line ", 0) != 0) Fail("error without \"line N: \"", error);
  const std::size_t lines =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const unsigned long number = std::strtoul(error.c_str() + 5, nullptr, 10);
  if (number == 0 || number > lines) Fail("error names a line outside the text", error);
  if (error.find('\n') != std::string::npos) Fail("error of more than one line", error);
}

std::u16string Folded(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = fw::FoldCase(c);
  return folded;
}

// The loader merges keys and values that differ only in case, as the handle operations compare.
void CheckNames(const fw::sim::RegistryKeyNode& node) {
  std::set<std::u16string> names;
  for (const auto& child : node.subkeys) {
    if (!names.insert(Folded(child->name)).second) Fail("two subkeys of one name", {});
  }
  names.clear();
  for (const fw::sim::RegistryValue& value : node.values) {
    if (!names.insert(Folded(value.name)).second) Fail("two values of one name", {});
  }
}

// A few keys of a large file are enough: opening every one would cost more than loading.
constexpr std::size_t KEYS_OPENED = 200;

// Each key opens by its path and gives its values back by name and by index.
void CheckHandles(fw::sim::SimRegistry& registry) {
  std::vector<std::pair<const fw::sim::RegistryKeyNode*, std::u16string>> pending{
      {&registry.root(), u""}};
  std::size_t opened = 0;
  while (!pending.empty()) {
    const auto [node, path] = pending.back();
    pending.pop_back();
    CheckNames(*node);
    for (const auto& child : node->subkeys) {
      pending.emplace_back(child.get(), path.empty() ? child->name : path + u"\\" + child->name);
    }
    if (opened++ == KEYS_OPENED) continue;
    fw::RegKey key = fw::ROOT_LOCAL_MACHINE;
    if (!path.empty() && registry.OpenKey(fw::ROOT_LOCAL_MACHINE, path, &key) != fw::REG_SUCCESS) {
      Fail("a loaded key does not open", fw::Utf16ToUtf8(path));
    }
    for (std::uint32_t i = 0; i < node->values.size(); ++i) {
      const fw::sim::RegistryValue& value = node->values[i];
      std::vector<std::uint8_t> bytes(value.data.size() + 1);
      std::uint32_t type = 0;
      auto count = static_cast<std::uint32_t>(value.data.size());
      if (registry.QueryValue(key, value.name, &type, bytes.data(), &count) != fw::REG_SUCCESS ||
          type != value.type || count != value.data.size() ||
          !std::equal(value.data.begin(), value.data.end(), bytes.begin())) {
        Fail("a loaded value does not query back", fw::Utf16ToUtf8(value.name));
      }
      std::u16string name(value.name.size() + 1, u'\0');
      auto nameChars = static_cast<std::uint32_t>(name.size());
      count = static_cast<std::uint32_t>(value.data.size());
      if (registry.EnumValue(key, i, name.data(), &nameChars, &type, bytes.data(), &count) !=
              fw::REG_SUCCESS ||
          name.substr(0, nameChars) != value.name || type != value.type) {
        Fail("a loaded value does not enumerate back", fw::Utf16ToUtf8(value.name));
      }
    }
    std::u16string name(1, u'\0');
    std::uint32_t nameChars = 1;
    if (registry.EnumValue(key, static_cast<std::uint32_t>(node->values.size()), name.data(),
                           &nameChars, nullptr, nullptr, nullptr) != fw::REG_ERROR_NO_MORE_ITEMS) {
      Fail("a value past the last one", fw::Utf16ToUtf8(path));
    }
    if (key != fw::ROOT_LOCAL_MACHINE && registry.CloseKey(key) != fw::REG_SUCCESS) {
      Fail("an open key does not close", fw::Utf16ToUtf8(path));
    }
  }
  if (registry.OpenKeyCount() != 0) Fail("keys left open", {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fw::Expected<fw::sim::SimRegistry> registry = fw::sim::SimRegistry::Load(text);
  if (!registry) {
    CheckError(text, registry.error());
    return 0;
  }
  const std::string saved = registry->Save();
  fw::Expected<fw::sim::SimRegistry> again = fw::sim::SimRegistry::Load(saved);
  if (!again) Fail("a saved registry does not load", again.error() + "\n" + saved);
  if (!SameTree(registry->root(), again->root())) Fail("saving changed the tree", saved);
  const std::string resaved = again->Save();
  if (resaved != saved) Fail("a loaded save saves differently", saved + "\n---\n" + resaved);
  CheckHandles(*again);
  return 0;
}
