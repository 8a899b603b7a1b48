// The emulated program's address space, every host access checked against its regions.
#include "emulator/guest_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fw::emulator {
namespace {

constexpr std::uint64_t ADDRESS_SPACE = 0x100000000ull;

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
  if (base % PAGE_SIZE != 0 || rounded == 0 || base + rounded > ADDRESS_SPACE) return false;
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

const GuestRegion* GuestMemory::Covering(std::uint32_t address, std::uint32_t size,
                                         std::uint8_t need) const {
  const GuestRegion* first = RegionOf(address);
  if (first == nullptr || (first->access & need) != need) return nullptr;
  const std::uint64_t end = std::uint64_t{address} + size;
  const GuestRegion* region = first;
  // A range may run on into the next region when that one continues the same host block.
  while (end > std::uint64_t{region->base} + region->size) {
    const std::uint64_t next = std::uint64_t{region->base} + region->size;
    if (next >= ADDRESS_SPACE) return nullptr;
    const GuestRegion* following = RegionOf(static_cast<std::uint32_t>(next));
    if (following == nullptr || (following->access & need) != need ||
        following->host != region->host + region->size) {
      return nullptr;
    }
    region = following;
  }
  return first;
}

std::uint8_t* GuestMemory::Bytes(std::uint32_t address, std::uint32_t size, std::uint8_t need) {
  const GuestRegion* region = Covering(address, size, need);
  return region == nullptr ? nullptr : region->host + (address - region->base);
}

const std::uint8_t* GuestMemory::Bytes(std::uint32_t address, std::uint32_t size,
                                       std::uint8_t need) const {
  const GuestRegion* region = Covering(address, size, need);
  return region == nullptr ? nullptr : region->host + (address - region->base);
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

std::optional<std::u16string> GuestMemory::ReadWideString(std::uint32_t address,
                                                          std::size_t maxUnits) const {
  std::u16string text;
  for (std::size_t i = 0; i <= maxUnits; ++i) {
    const std::optional<std::uint16_t> unit = ReadU16(static_cast<std::uint32_t>(address + 2 * i));
    if (!unit) return std::nullopt;
    if (*unit == 0) return text;
    text.push_back(static_cast<char16_t>(*unit));
  }
  return std::nullopt;
}

std::optional<std::string> GuestMemory::ReadString(std::uint32_t address,
                                                   std::size_t maxBytes) const {
  std::string text;
  for (std::size_t i = 0; i <= maxBytes; ++i) {
    const std::uint8_t* byte = Bytes(static_cast<std::uint32_t>(address + i), 1, ACCESS_READ);
    if (byte == nullptr) return std::nullopt;
    if (*byte == 0) return text;
    text.push_back(static_cast<char>(*byte));
  }
  return std::nullopt;
}

}  // namespace fw::emulator
