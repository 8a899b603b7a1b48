// The synthetic payload: a well-formed BIN image, driver modules and the shipped description.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace fw::payload {

inline constexpr std::uint32_t SHIPPED_IMAGE_SIZE = 25203475;
inline constexpr std::uint32_t SHIPPED_DRIVER_SIZE = 14336;
inline constexpr std::uint32_t SHIPPED_LOCK_SIZE = 3584;

// The firmware description exactly as shipped; every line ends in CR LF.
inline constexpr std::string_view SHIPPED_DESCRIPTION =
    ";\r\n"
    "; Quenvik firmware version\r\n"
    ";\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK]\r\n"
    "\"Version\"=\"V1.1\"\r\n"
    "\"ModelName\"=\"VX-2650-CE\"\r\n"
    "\"NetCF\"=\"3.5\"\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK]\r\n"
    "\"Build\"=\"11122810\"\r\n";

inline constexpr std::string_view DRIVER_MODULE_NAME = "norfmd.dll";
inline constexpr std::string_view LOCK_MODULE_NAME = "fsdcs.dll";

// BIN image layout: sync bytes, then image start and image length; each record is address,
// length and checksum, then its data; the closing record has address 0 and no data.
inline constexpr std::string_view BIN_SYNC = "B000FF\n";
inline constexpr std::uint32_t BIN_HEADER_SIZE = 7 + 4 + 4;
inline constexpr std::uint32_t BIN_RECORD_HEADER_SIZE = 12;
// Header, one record of one byte, closing record.
inline constexpr std::uint32_t BIN_MIN_SIZE =
    BIN_HEADER_SIZE + BIN_RECORD_HEADER_SIZE + 1 + BIN_RECORD_HEADER_SIZE;
// Where the synthetic image claims to load and start.
inline constexpr std::uint32_t SYNTHETIC_IMAGE_START = 0x80220000u;
inline constexpr std::uint32_t SYNTHETIC_RECORD_DATA = 0x10000;

// The seeds of the default payload, so every build embeds the same bytes.
inline constexpr std::uint64_t DEFAULT_IMAGE_SEED = 1;
inline constexpr std::uint64_t DEFAULT_DRIVER_SEED = 2;
inline constexpr std::uint64_t DEFAULT_LOCK_SEED = 3;

// size pseudo-random bytes, the same for the same seed on every host.
std::vector<std::uint8_t> GenerateRandomBytes(std::uint32_t size, std::uint64_t seed);

// A well-formed BIN image of exactly size bytes, records of pseudo-random data laid end to end
// from SYNTHETIC_IMAGE_START; empty when size is below BIN_MIN_SIZE.
std::vector<std::uint8_t> GenerateBinImage(std::uint32_t size, std::uint64_t seed);

// A synthetic driver library of exactly size bytes: "MZ", then the module's name and the names
// it exports and imports (the lock library's for LOCK_MODULE_NAME, the NOR flash driver's for any
// other name), the rest pseudo-random. Empty when size cannot hold the names.
std::vector<std::uint8_t> GenerateModule(std::uint32_t size, std::string_view name,
                                         std::uint64_t seed);

// The four files of the default payload.
struct PayloadFiles {
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> description;
  std::vector<std::uint8_t> driver;
  std::vector<std::uint8_t> lock;
};
PayloadFiles GenerateDefaultPayload();

// The default payload with an image of imageSize bytes and, when given, another "Version" in its
// description: a payload unlike the default one, for trying a build or a suite. The image is
// empty when imageSize is below BIN_MIN_SIZE.
PayloadFiles GeneratePayload(std::uint32_t imageSize, std::optional<std::string_view> version);

}  // namespace fw::payload
