// The imports the runner answers, by library and name: the CE calls over the simulated device and
// the C runtime. An import it does not answer is named when the program is loaded.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "emulator/guest_call.h"
#include "platform/host/expected.h"

namespace fw::emulator {

class ImportTable {
 public:
  // Answers library!name (library compared without regard to case) with handler; file and line
  // are where the caller added it. A name already answered keeps its first handler, and the table
  // is then refused by Complete.
  void Add(std::string_view library, std::string_view name, ImportHandler handler,
           const char* file = __builtin_FILE(), int line = __builtin_LINE());
  // The handler, null when the runner does not answer it.
  const ImportHandler* Find(std::string_view library, std::string_view name) const;
  // Fails, naming the name and both places that registered it, when an import was added twice;
  // the runner asks before it runs anything.
  Expected<void> Complete() const;

 private:
  struct Entry {
    ImportHandler handler;
    std::string place;  // file:line
  };
  static std::string Key(std::string_view library, std::string_view name);
  std::map<std::string, Entry, std::less<>> handlers_;
  std::string twice_;  // the first import added twice, in words
};

}  // namespace fw::emulator
