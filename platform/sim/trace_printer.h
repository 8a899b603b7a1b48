// The trace: one line of text for each recorded platform call, for people reading a run.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/sim/call_record.h"

namespace fw::sim {

// Prints the calls of one run in order. It follows the handles the calls hand out, so that a
// later call names its key, file, device or search instead of a number; flash requests are named
// with their block or sector, and a call an injected fault (or the power cut) answered is marked.
class TracePrinter {
 public:
  // The call as one line: its name, its arguments, " = " and its result and what it gave back.
  std::string Line(const SimCall& call);

 private:
  std::string Key(std::int64_t key) const;
  std::string Object(std::int64_t handle) const;
  std::string Device(const SimCall& call) const;
  std::string Arguments(const SimCall& call) const;
  void Learn(const SimCall& call);

  std::map<std::int64_t, std::string> keys_;     // registry key handle: its path
  std::map<std::int64_t, std::string> objects_;  // file, device, store, search, process handle
  std::map<std::int64_t, std::string> devices_;  // loaded device handle: its name
};

}  // namespace fw::sim
