// The synthetic payload generator.
#include "payload/payload_generator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace fw::payload {
namespace {

// splitmix64: fixed arithmetic, so the bytes are the same with every compiler and on every run.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // Fills with the generator's words in little-endian order.
  void Fill(std::uint8_t* out, std::size_t count) {
    while (count >= 8) {
      std::uint64_t word = Next();
      for (int i = 0; i < 8; ++i, word >>= 8) *out++ = static_cast<std::uint8_t>(word);
      count -= 8;
    }
    if (count > 0) {
      std::uint64_t word = Next();
      for (; count > 0; --count, word >>= 8) *out++ = static_cast<std::uint8_t>(word);
    }
  }

 private:
  std::uint64_t state_;
};

void Put32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
}

constexpr std::array<std::string_view, 11> DRIVER_EXPORTS = {
    "NOR_Init", "NOR_Deinit", "NOR_PreDeinit", "NOR_Open",      "NOR_Close", "NOR_PreClose",
    "NOR_Read", "NOR_Write",  "NOR_Seek",      "NOR_IOControl", "DllEntry"};
constexpr std::array<std::string_view, 3> DRIVER_IMPORTS = {"cs_init", "cs_enter", "cs_leave"};
constexpr std::array<std::string_view, 4> LOCK_EXPORTS = {"cs_init", "cs_enter", "cs_leave",
                                                          "cs_delete"};

// Where the names start when the module is large enough, as a header would precede them.
constexpr std::size_t MODULE_NAMES_OFFSET = 0x40;

void AppendName(std::vector<std::uint8_t>& out, std::string_view name) {
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> GenerateRandomBytes(std::uint32_t size, std::uint64_t seed) {
  std::vector<std::uint8_t> bytes(size);
  Random(seed).Fill(bytes.data(), bytes.size());
  return bytes;
}

std::vector<std::uint8_t> GenerateBinImage(std::uint32_t size, std::uint64_t seed) {
  if (size < BIN_MIN_SIZE) return {};
  std::vector<std::uint8_t> image(size);
  std::uint8_t* out = image.data();
  std::memcpy(out, BIN_SYNC.data(), BIN_SYNC.size());
  const std::uint32_t recordBytes = size - BIN_HEADER_SIZE - BIN_RECORD_HEADER_SIZE;
  Put32(out + 7, SYNTHETIC_IMAGE_START);
  // Every byte between the headers is record data, except one record header per record.
  Random random(seed);
  std::uint32_t offset = BIN_HEADER_SIZE;
  std::uint32_t address = SYNTHETIC_IMAGE_START;
  std::uint32_t remaining = recordBytes;
  while (remaining > 0) {
    constexpr std::uint32_t FULL = BIN_RECORD_HEADER_SIZE + SYNTHETIC_RECORD_DATA;
    // Leave at least a one-byte record behind a full one.
    const std::uint32_t take =
        remaining <= FULL ? remaining : std::min(FULL, remaining - (BIN_RECORD_HEADER_SIZE + 1));
    const std::uint32_t length = take - BIN_RECORD_HEADER_SIZE;
    std::uint8_t* data = out + offset + BIN_RECORD_HEADER_SIZE;
    random.Fill(data, length);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) sum += data[i];
    Put32(out + offset, address);
    Put32(out + offset + 4, length);
    Put32(out + offset + 8, sum);
    offset += take;
    address += length;
    remaining -= take;
  }
  Put32(out + 11, address - SYNTHETIC_IMAGE_START);
  // Closing record: address 0, the entry point in the length field, checksum 0.
  Put32(out + offset, 0);
  Put32(out + offset + 4, SYNTHETIC_IMAGE_START);
  Put32(out + offset + 8, 0);
  return image;
}

std::vector<std::uint8_t> GenerateModule(std::uint32_t size, std::string_view name,
                                         std::uint64_t seed) {
  std::vector<std::uint8_t> names;
  AppendName(names, name);
  if (name == LOCK_MODULE_NAME) {
    for (auto exported : LOCK_EXPORTS) AppendName(names, exported);
  } else {
    for (auto exported : DRIVER_EXPORTS) AppendName(names, exported);
    AppendName(names, LOCK_MODULE_NAME);
    for (auto imported : DRIVER_IMPORTS) AppendName(names, imported);
  }
  if (size < 2 + names.size()) return {};
  std::vector<std::uint8_t> module = GenerateRandomBytes(size, seed);
  module[0] = 'M';
  module[1] = 'Z';
  const std::size_t at = std::min(MODULE_NAMES_OFFSET, size - names.size());
  std::copy(names.begin(), names.end(), module.begin() + static_cast<std::ptrdiff_t>(at));
  return module;
}

PayloadFiles GenerateDefaultPayload() { return GeneratePayload(SHIPPED_IMAGE_SIZE, std::nullopt); }

PayloadFiles GeneratePayload(std::uint32_t imageSize, std::optional<std::string_view> version) {
  PayloadFiles files;
  files.image = GenerateBinImage(imageSize, DEFAULT_IMAGE_SEED);
  std::string description(SHIPPED_DESCRIPTION);
  if (version) {
    // The value between the quotes after "Version"=.
    constexpr std::string_view KEY = "\"Version\"=\"";
    const std::size_t from = description.find(KEY) + KEY.size();
    description.replace(from, description.find('"', from) - from, *version);
  }
  files.description.assign(description.begin(), description.end());
  files.driver = GenerateModule(SHIPPED_DRIVER_SIZE, DRIVER_MODULE_NAME, DEFAULT_DRIVER_SEED);
  files.lock = GenerateModule(SHIPPED_LOCK_SIZE, LOCK_MODULE_NAME, DEFAULT_LOCK_SEED);
  return files;
}

}  // namespace fw::payload
