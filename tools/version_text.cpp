// The program's version and the payload's, for --version.
#include "tools/version_text.h"

#include "target/firmware_description.h"
#include "tools/options.h"

namespace fw::tools {

std::string VersionText(std::string_view projectVersion, const PayloadStore& store) {
  const PayloadStore::Entry entry =
      store.FindResource(PAYLOAD_TYPE_FIRMWARE, FIRMWARE_DESCRIPTION_ID);
  const std::uint8_t* data = store.LoadResource(entry);
  const std::string_view description =
      data != nullptr
          ? std::string_view(reinterpret_cast<const char*>(data), store.SizeofResource(entry))
          : std::string_view();
  const auto value = [&](std::string_view key) {
    const std::optional<std::string_view> found = DescriptionValue(description, key);
    return found ? std::string(*found) : std::string("(none)");
  };
  return std::string(PROGRAM_NAME) + " (fwupdate " + std::string(projectVersion) + ")\n" +
         "payload: model " + value(DESCRIPTION_MODEL_KEY) + ", version " +
         value(DESCRIPTION_VERSION_KEY) + "\n";
}

}  // namespace fw::tools
