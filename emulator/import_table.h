// The imports the runner answers, by library and name: the CE calls over the simulated device and
// the C runtime. An import it does not answer is named when the program is loaded.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "emulator/guest_call.h"

namespace fw::emulator {

class ImportTable {
 public:
  // Answers library!name (library compared without regard to case) with handler.
  void Add(std::string_view library, std::string_view name, ImportHandler handler);
  // The handler, null when the runner does not answer it.
  const ImportHandler* Find(std::string_view library, std::string_view name) const;

 private:
  static std::string Key(std::string_view library, std::string_view name);
  std::map<std::string, ImportHandler, std::less<>> handlers_;
};

}  // namespace fw::emulator
