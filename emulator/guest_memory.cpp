// The emulated program's address space, every host access checked against its regions by one
// rule set.
#include "emulator/guest_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace fw::emulator {
namespace {

std::uint64_t RoundUp(std::uint64_t size) { return (size + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE; }

}  // namespace

std::string GuestHex(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

GuestMemory::~GuestMemory() {
  for (const Block& block : blocks_) munmap(block.host, block.size);
}

bool GuestMemory::Map(std::string name, std::uint32_t base, std::uint32_t size,
                      std::uint8_t access) {
  const std::uint64_t rounded = RoundUp(size);
  if (base % PAGE_SIZE != 0 || rounded == 0 || base + rounded > GUEST_ADDRESS_SPACE) return false;
  for (const GuestRegion& region : regions_) {
    if (base < std::uint64_t{region.base} + region.size && region.base < base + rounded) {
      return false;
    }
  }
  // Reserved, not committed: the host gives a page only when it is first touched.
  void* host = mmap(nullptr, rounded, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (host == MAP_FAILED) return false;
  blocks_.push_back({static_cast<std::uint8_t*>(host), static_cast<std::size_t>(rounded)});
  GuestRegion region{std::move(name), base, static_cast<std::uint32_t>(rounded), access,
                     static_cast<std::uint8_t*>(host)};
  regions_.insert(
      std::upper_bound(regions_.begin(), regions_.end(), base,
                       [](std::uint32_t at, const GuestRegion& r) { return at < r.base; }),
      std::move(region));
  return true;
}

bool GuestMemory::Protect(std::string name, std::uint32_t base, std::uint32_t size,
                          std::uint8_t access) {
  const std::uint64_t rounded = RoundUp(size);
  if (base % PAGE_SIZE != 0 || rounded == 0) return false;
  const auto it = std::find_if(regions_.begin(), regions_.end(), [&](const GuestRegion& r) {
    return base >= r.base && base + rounded <= std::uint64_t{r.base} + r.size;
  });
  if (it == regions_.end()) return false;
  const GuestRegion whole = *it;
  std::vector<GuestRegion> parts;
  if (base > whole.base) {
    parts.push_back({whole.name, whole.base, base - whole.base, whole.access, whole.host});
  }
  parts.push_back({std::move(name), base, static_cast<std::uint32_t>(rounded), access,
                   whole.host + (base - whole.base)});
  const std::uint64_t end = base + rounded;
  const std::uint64_t wholeEnd = std::uint64_t{whole.base} + whole.size;
  if (end < wholeEnd) {
    parts.push_back({whole.name, static_cast<std::uint32_t>(end),
                     static_cast<std::uint32_t>(wholeEnd - end), whole.access,
                     whole.host + (end - whole.base)});
  }
  const auto at = regions_.erase(it);
  regions_.insert(at, parts.begin(), parts.end());
  return true;
}

const GuestRegion* GuestMemory::RegionOf(std::uint32_t address) const {
  const auto it =
      std::upper_bound(regions_.begin(), regions_.end(), address,
                       [](std::uint32_t at, const GuestRegion& r) { return at < r.base; });
  if (it == regions_.begin()) return nullptr;
  const GuestRegion& region = *(it - 1);
  return address - region.base < region.size ? &region : nullptr;
}

std::span<std::uint8_t> GuestMemory::Run(std::uint32_t address, std::uint64_t limit,
                                         std::uint8_t need) const {
  const GuestRegion* region = RegionOf(address);
  if (region == nullptr || (region->access & need) != need || limit == 0) return {};
  std::uint8_t* const start = region->host + (address - region->base);
  std::uint64_t end = std::uint64_t{region->base} + region->size;
  while (end - address < limit && end < GUEST_ADDRESS_SPACE) {
    const GuestRegion* next = RegionOf(static_cast<std::uint32_t>(end));
    if (next == nullptr || (next->access & need) != need ||
        next->host != region->host + region->size) {
      break;
    }
    region = next;
    end = std::uint64_t{next->base} + next->size;
  }
  return {start, static_cast<std::size_t>(std::min(end - address, limit))};
}

std::uint8_t* GuestMemory::Bytes(std::uint32_t address, std::uint32_t size, std::uint8_t need) {
  // The regions' bytes are ours to hand out; constness is the caller's view of the map.
  return const_cast<std::uint8_t*>(std::as_const(*this).Bytes(address, size, need));
}

const std::uint8_t* GuestMemory::Bytes(std::uint32_t address, std::uint32_t size,
                                       std::uint8_t need) const {
  if (size == 0) {
    const GuestRegion* region = RegionOf(address);
    if (region == nullptr || (region->access & need) != need) return nullptr;
    return region->host + (address - region->base);
  }
  // Run looks the region and its access up itself.
  const std::span<std::uint8_t> run = Run(address, size, need);
  return run.size() == size ? run.data() : nullptr;
}

std::uint8_t* GuestMemory::Load(std::uint32_t address, std::uint32_t size) {
  return Bytes(address, size, 0);
}

std::optional<std::uint32_t> GuestMemory::ReadU32(std::uint32_t address) const {
  const std::uint8_t* bytes = Bytes(address, 4, ACCESS_READ);
  if (bytes == nullptr) return std::nullopt;
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, 4);  // the guest and this host are both little-endian
  return value;
}

std::optional<std::uint16_t> GuestMemory::ReadU16(std::uint32_t address) const {
  const std::uint8_t* bytes = Bytes(address, 2, ACCESS_READ);
  if (bytes == nullptr) return std::nullopt;
  std::uint16_t value = 0;
  std::memcpy(&value, bytes, 2);
  return value;
}

bool GuestMemory::WriteU32(std::uint32_t address, std::uint32_t value) {
  std::uint8_t* bytes = Bytes(address, 4, ACCESS_WRITE);
  if (bytes == nullptr) return false;
  std::memcpy(bytes, &value, 4);
  return true;
}

bool GuestMemory::WriteU16(std::uint32_t address, std::uint16_t value) {
  std::uint8_t* bytes = Bytes(address, 2, ACCESS_WRITE);
  if (bytes == nullptr) return false;
  std::memcpy(bytes, &value, 2);
  return true;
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

std::string RunsOut(std::string_view what, std::uint32_t address, std::size_t readable) {
  if (readable == 0)
    return std::string(what) + " at " + GuestHex(address) + ", where it cannot read";
  return std::string(what) + " at " + GuestHex(address) + " that runs out of readable memory at " +
         GuestHex(static_cast<std::uint32_t>(address + readable));
}

Expected<std::span<const std::uint8_t>> GuestString(GuestMemory& memory, std::uint32_t address,
                                                    std::string_view what, std::uint64_t limit) {
  const std::span<std::uint8_t> run = memory.Run(address, limit, ACCESS_READ);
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
  const std::uint64_t byteLimit = std::min(limit, GUEST_ADDRESS_SPACE) * 2;
  const std::span<std::uint8_t> run = memory.Run(address, byteLimit, ACCESS_READ);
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
