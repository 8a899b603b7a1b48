// The C runtime's checked way into guest memory.
#include "emulator/c_runtime_guest.h"

#include <algorithm>
#include <cstring>

namespace fw::emulator {
namespace {

constexpr std::uint64_t ADDRESS_SPACE = 0x100000000ull;

}  // namespace

Expected<std::uint32_t> StackArg(const GuestCall& call, std::size_t index) {
  const std::optional<std::uint32_t> value = call.Arg(index);
  if (!value) {
    return Unexpected("an argument on a stack it cannot read (argument " +
                      std::to_string(index + 1) + ")");
  }
  return *value;
}

Expected<std::uint8_t*> GuestRange(GuestMemory& memory, std::uint32_t address, std::uint32_t size,
                                   std::uint8_t need, std::string_view what) {
  static std::uint8_t nothing = 0;
  if (size == 0) return &nothing;
  std::uint8_t* bytes = memory.Bytes(address, size, need);
  if (bytes == nullptr) {
    return Unexpected(std::string(what) + " of " + std::to_string(size) + " bytes at " +
                      GuestHex(address) +
                      ((need & ACCESS_WRITE) != 0 ? ", where it cannot write them"
                                                  : ", where it cannot read them"));
  }
  return bytes;
}

std::span<std::uint8_t> GuestRun(GuestMemory& memory, std::uint32_t address, std::uint64_t limit,
                                 std::uint8_t need) {
  const GuestRegion* region = memory.RegionOf(address);
  if (region == nullptr || (region->access & need) != need || limit == 0) return {};
  std::uint8_t* const start = region->host + (address - region->base);
  std::uint64_t end = std::uint64_t{region->base} + region->size;
  // Regions split from one block continue each other's host bytes; separate blocks do not.
  while (end - address < limit && end < ADDRESS_SPACE) {
    const GuestRegion* next = memory.RegionOf(static_cast<std::uint32_t>(end));
    if (next == nullptr || (next->access & need) != need ||
        next->host != region->host + region->size) {
      break;
    }
    region = next;
    end = std::uint64_t{next->base} + next->size;
  }
  return {start, static_cast<std::size_t>(std::min(end - address, limit))};
}

std::string RunsOut(std::string_view what, std::uint32_t address, std::size_t readable) {
  if (readable == 0)
    return std::string(what) + " at " + GuestHex(address) + ", where it cannot read";
  return std::string(what) + " at " + GuestHex(address) + " that runs out of readable memory at " +
         GuestHex(static_cast<std::uint32_t>(address + readable));
}

Expected<std::span<const std::uint8_t>> GuestString(GuestMemory& memory, std::uint32_t address,
                                                    std::string_view what, std::uint64_t limit) {
  const std::span<std::uint8_t> run = GuestRun(memory, address, limit, ACCESS_READ);
  const void* end = run.empty() ? nullptr : std::memchr(run.data(), 0, run.size());
  if (end != nullptr) {
    return std::span<const std::uint8_t>(run.data(), static_cast<const std::uint8_t*>(end));
  }
  if (run.size() == limit) return std::span<const std::uint8_t>(run);
  return Unexpected(RunsOut(what, address, run.size()));
}

Expected<std::u16string> GuestWideString(GuestMemory& memory, std::uint32_t address,
                                         std::string_view what, std::uint64_t limit) {
  if (address % 2 != 0) return Unexpected(Misaligned(what, address, 2));
  const std::uint64_t byteLimit = std::min(limit, ADDRESS_SPACE) * 2;
  const std::span<std::uint8_t> run = GuestRun(memory, address, byteLimit, ACCESS_READ);
  std::u16string text;
  for (std::size_t at = 0; at + 2 <= run.size(); at += 2) {
    char16_t unit = 0;
    std::memcpy(&unit, run.data() + at, 2);  // the guest and this host are both little-endian
    if (unit == 0) return text;
    text.push_back(unit);
  }
  if (text.size() == limit) return text;
  return Unexpected(RunsOut(what, address, run.size()));
}

std::string Misaligned(std::string_view what, std::uint32_t address, std::uint32_t alignment) {
  return std::string(what) + " at " + GuestHex(address) + ", which is not " +
         std::to_string(alignment) + "-byte aligned (the device raises a misalignment there)";
}

}  // namespace fw::emulator
