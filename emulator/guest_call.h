// One call of the program into an import: its arguments as the ARM procedure call standard passes
// them (r0-r3, then the stack), and what the host's answer does to the program.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/guest_memory.h"
#include "platform/host/expected.h"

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

// One of r0-r3, which every call has.
inline std::uint32_t RegisterArg(const GuestCall& call, std::size_t index) {
  return call.Arg(index).value_or(0);
}
// Any argument, r0-r3 or a stack word; fails when the stack word cannot be read.
Expected<std::uint32_t> StackArg(const GuestCall& call, std::size_t index);

// Whether a pointer argument may be NULL for "none". The call's reference page decides, so each
// handler says it; anywhere else NULL is an address like any other, and page 0 is never mapped.
enum class Null { Refused, None };

// What one call reads and writes of guest memory, by the rules above: the first argument that
// fails is the call's fault, and later reads answer zero values (and null views) until the
// handler returns it. A view for None is null when the address is.
class GuestArgs {
 public:
  explicit GuestArgs(GuestCall& call) : call_(call) {}

  std::uint32_t Arg(std::size_t index);
  // The call's first N arguments in order, its prototype's list: const auto [a, b] = Words<2>().
  template <std::size_t N>
  std::array<std::uint32_t, N> Words() {
    std::array<std::uint32_t, N> words{};
    for (std::size_t i = 0; i < N; ++i) words[i] = Arg(i);
    return words;
  }
  // A wide string of at most maxUnits units before its terminator (aligned, as every wide
  // string); None reads NULL as the empty string.
  std::u16string Wide(std::uint32_t address, std::string_view what, Null null = Null::Refused);
  std::string Narrow(std::uint32_t address, std::string_view what);
  // size bytes the call reads.
  const std::uint8_t* In(std::uint32_t address, std::uint32_t size, std::string_view what,
                         Null null);
  // size bytes the call only writes.
  std::uint8_t* Out(std::uint32_t address, std::uint32_t size, std::string_view what, Null null);
  // size bytes the call reads and writes back.
  std::uint8_t* InOut(std::uint32_t address, std::uint32_t size, std::string_view what, Null null);
  // A word the call reads and may write back (an in-out count); 0 for a NULL None.
  std::uint32_t Word(std::uint32_t address, std::string_view what, Null null);
  // Writes a word the call hands back; a NULL None takes nothing.
  void Put(std::uint32_t address, std::uint32_t value, std::string_view what, Null null);

  bool ok() const { return fault_.empty(); }
  CallOutcome Fault() const { return call_.BadArgument(fault_); }
  // Keeps what as the call's fault unless an earlier argument already failed; an empty what is
  // no fault.
  void Fail(std::string what) {
    if (ok()) fault_ = std::move(what);
  }

 private:
  std::uint8_t* View(std::uint32_t address, std::uint32_t size, std::uint8_t need,
                     std::string_view what, Null null);

  GuestCall& call_;
  std::string fault_;
};

// A path, key or value name longer than this is no text the device takes.
constexpr std::size_t MAX_TEXT_UNITS = 32767;

// The host's answer to one import.
using ImportHandler = std::function<CallOutcome(GuestCall&)>;

}  // namespace fw::emulator
