// The imports the runner answers, by library and name.
#include "emulator/import_table.h"

#include <cctype>

namespace fw::emulator {

std::string ImportTable::Key(std::string_view library, std::string_view name) {
  std::string key;
  key.reserve(library.size() + 1 + name.size());
  for (const char c : library)
    key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  key.push_back('!');
  key.append(name);
  return key;
}

void ImportTable::Add(std::string_view library, std::string_view name, ImportHandler handler,
                      const char* file, int line) {
  std::string place = std::string(file) + ":" + std::to_string(line);
  const auto found = handlers_.find(Key(library, name));
  if (found == handlers_.end()) {
    handlers_.emplace(Key(library, name), Entry{std::move(handler), std::move(place)});
  } else if (twice_.empty()) {
    twice_ = std::string(library) + "!" + std::string(name) + " is answered twice, at " +
             found->second.place + " and at " + place;
  }
}

const ImportHandler* ImportTable::Find(std::string_view library, std::string_view name) const {
  const auto found = handlers_.find(Key(library, name));
  return found == handlers_.end() ? nullptr : &found->second.handler;
}

Expected<void> ImportTable::Complete() const {
  if (!twice_.empty()) return Unexpected(twice_);
  return {};
}

}  // namespace fw::emulator
