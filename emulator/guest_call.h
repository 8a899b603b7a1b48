// One call of the program into an import: its arguments as the ARM procedure call standard passes
// them (r0-r3, then the stack), and what the host's answer does to the program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/guest_memory.h"

namespace fw::emulator {

// What an answered import does: returns a value in r0, ends the process with an exit code, or
// stops the run because the program did what the device would not forgive (a bad pointer
// passed to a call, say), or because the runner does not answer the call as it was made (a
// conversion, an argument's form), which is not the program's fault; each named in words.
struct CallOutcome {
  enum class Kind { Return, Exit, Fault, Unsupported };
  Kind kind = Kind::Return;
  std::uint32_t value = 0;  // r0, or the exit code
  std::string what;         // Fault: what the program did, one line
  std::string reason;       // Fault: the run's reason; empty for "bad-argument"

  static CallOutcome Return(std::uint32_t value) { return {Kind::Return, value, {}, {}}; }
  static CallOutcome Exit(std::uint32_t code) { return {Kind::Exit, code, {}, {}}; }
  static CallOutcome Fault(std::string what, std::string reason = {}) {
    return {Kind::Fault, 0, std::move(what), std::move(reason)};
  }
  static CallOutcome Unsupported(std::string what) {
    return {Kind::Unsupported, 0, std::move(what), {}};
  }
};

class GuestCall {
 public:
  GuestCall(std::string_view name, GuestMemory& memory, const std::uint32_t (&registers)[4],
            std::uint32_t stackPointer)
      : name_(name),
        memory_(memory),
        registers_{registers[0], registers[1], registers[2], registers[3]},
        sp_(stackPointer) {}

  std::string_view name() const { return name_; }
  GuestMemory& memory() { return memory_; }

  // The index-th 32-bit argument (from 0): r0-r3, then the words at sp upward. nullopt when that
  // stack word is not readable.
  std::optional<std::uint32_t> Arg(std::size_t index) const {
    if (index < 4) return registers_[index];
    return memory_.ReadU32(sp_ + static_cast<std::uint32_t>(4 * (index - 4)));
  }

  // A fault naming this call and what was wrong with its argument.
  CallOutcome BadArgument(std::string_view what) const {
    return CallOutcome::Fault(std::string(name_) + " was passed " + std::string(what));
  }

 private:
  std::string_view name_;
  GuestMemory& memory_;
  std::uint32_t registers_[4];
  std::uint32_t sp_;
};

// The host's answer to one import.
using ImportHandler = std::function<CallOutcome(GuestCall&)>;

}  // namespace fw::emulator
