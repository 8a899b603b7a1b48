// Payload stores built in a test: a small image and the four entries around it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/payload_store.h"

namespace fw::test {

// The description text exactly as shipped.
extern const char SHIPPED_DESCRIPTION[];

struct TestPayload {
  std::vector<std::uint8_t> image;
  std::string description;
  std::vector<std::uint8_t> driver;
  std::vector<std::uint8_t> lock;

  // imageSize bytes of pseudo-random image (seeded, so runs repeat), the shipped description,
  // and driver and lock modules of 14,336 and 3,584 bytes.
  static TestPayload Make(std::uint32_t imageSize, std::uint32_t seed = 1);
  // The store over these bytes (they must outlive it). Entries of size 0 are left out.
  MemoryPayloadStore Store() const;
};

}  // namespace fw::test
