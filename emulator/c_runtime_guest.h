// How the C runtime's calls reach guest memory: each range checked for the access the call makes
// before it is touched, and strings bounded by the memory they lie in. Each failure is the text
// that completes "<call> was passed ...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "emulator/guest_call.h"
#include "emulator/guest_memory.h"
#include "platform/host/expected.h"

namespace fw::emulator {

// The library every import of the runtime is filed under.
constexpr std::string_view CRT_LIBRARY = "COREDLL.dll";

// One of r0-r3, which every call has.
inline std::uint32_t RegisterArg(const GuestCall& call, std::size_t index) {
  return call.Arg(index).value_or(0);
}
// Any argument, r0-r3 or a stack word; fails when the stack word cannot be read.
Expected<std::uint32_t> StackArg(const GuestCall& call, std::size_t index);

// Host bytes of [address, address + size) when all of it allows need; what names the argument
// ("a destination"). A size of 0 touches nothing and passes at any address.
Expected<std::uint8_t*> GuestRange(GuestMemory& memory, std::uint32_t address, std::uint32_t size,
                                   std::uint8_t need, std::string_view what);

// The bytes from address on that allow need without a break, at most limit of them: the rest of
// its region and of the regions after it in the same block. Empty when address itself does not.
std::span<std::uint8_t> GuestRun(GuestMemory& memory, std::uint32_t address, std::uint64_t limit,
                                 std::uint8_t need);

// The text that names a range ending where the guest cannot go on reading it.
std::string RunsOut(std::string_view what, std::uint32_t address, std::size_t readable);

// A NUL-terminated 8-bit string, without its terminator; at most limit bytes are looked at, and a
// string that reaches limit first ends there (strncmp's and %.3s's bound).
Expected<std::span<const std::uint8_t>> GuestString(GuestMemory& memory, std::uint32_t address,
                                                    std::string_view what,
                                                    std::uint64_t limit = UINT64_MAX);
// The same for a wide string of 16-bit units, which must be 2-byte aligned as the device's
// halfword loads need.
Expected<std::u16string> GuestWideString(GuestMemory& memory, std::uint32_t address,
                                         std::string_view what, std::uint64_t limit = UINT64_MAX);

// The fault for a misaligned pointer, which the device raises before touching memory.
std::string Misaligned(std::string_view what, std::uint32_t address, std::uint32_t alignment);

}  // namespace fw::emulator
