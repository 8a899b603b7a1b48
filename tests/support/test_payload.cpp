// Payload stores built in a test, from the synthetic payload generator.
#include "tests/support/test_payload.h"

#include <string_view>

#include "payload/payload_generator.h"

namespace fw::test {

// The header's extern declaration gives this constant external linkage, which constexpr alone
// would not. The registry key appears twice on purpose of the format: "Build" stands in a second
// section of the same name.
constexpr char SHIPPED_DESCRIPTION[] =
    ";\r\n"
    "; Quenvik firmware version\r\n"
    ";\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK]\r\n"
    "\"Version\"=\"V1.1\"\r\n"
    "\"ModelName\"=\"VX-2650-CE\"\r\n"
    "\"NetCF\"=\"3.5\"\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK]\r\n"
    "\"Build\"=\"11122810\"\r\n";
// Compares this written-out copy with the generator's text while compiling, so a change to only
// one of them stops the build.
static_assert(std::string_view(SHIPPED_DESCRIPTION) == payload::SHIPPED_DESCRIPTION);

// The image uses seed and the two modules seed + 1 and seed + 2: the default of 1 gives 1, 2 and
// 3. Equal arguments rebuild the same payload.
TestPayload TestPayload::Make(std::uint32_t imageSize, std::uint32_t seed) {
  TestPayload payload;
  payload.image = payload::GenerateBinImage(imageSize, seed);
  // Too small for a BIN image: plain bytes will do, the image is never parsed.
  if (payload.image.size() != imageSize)
    payload.image = payload::GenerateRandomBytes(imageSize, seed);
  payload.description = SHIPPED_DESCRIPTION;
  payload.driver =
      payload::GenerateModule(payload::SHIPPED_DRIVER_SIZE, payload::DRIVER_MODULE_NAME, seed + 1);
  payload.lock =
      payload::GenerateModule(payload::SHIPPED_LOCK_SIZE, payload::LOCK_MODULE_NAME, seed + 2);
  return payload;
}

// The entries point straight into this object's buffers, so changing the size of a member after
// this call can leave the store with stale pointers.
MemoryPayloadStore TestPayload::Store() const {
  // Generic because the description holds char while the other three hold bytes.
  const auto bytes = [](const auto& content) {
    return reinterpret_cast<const std::uint8_t*>(content.data());
  };
  const struct {
    std::u16string_view typeName;
    std::uint32_t id;
    const std::uint8_t* data;
    std::size_t size;
  } entries[] = {
      {u"FIRMWARE", FIRMWARE_IMAGE_ID, bytes(image), image.size()},
      {u"FIRMWARE", FIRMWARE_DESCRIPTION_ID, bytes(description), description.size()},
      {u"DRIVER", FLASH_DRIVER_MODULE_ID, bytes(driver), driver.size()},
      {u"DRIVER", FLASH_LOCK_MODULE_ID, bytes(lock), lock.size()},
  };
  std::vector<PayloadEntry> stored;
  for (const auto& entry : entries) {
    // A test can thus take an entry out of the store by clearing its member before the call.
    if (entry.size == 0) continue;
    stored.push_back(PayloadEntry{std::u16string(entry.typeName), entry.id, entry.data,
                                  static_cast<std::uint32_t>(entry.size)});
  }
  return MemoryPayloadStore(stored);
}

}  // namespace fw::test
