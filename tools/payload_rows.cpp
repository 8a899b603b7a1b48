// Each recorded row beside the CRC-32 of the bytes actually there.
#include "tools/payload_rows.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "platform/host/text.h"
#include "platform/utf8.h"
#include "target/firmware_description.h"
#include "tools/payload_entries.h"

namespace fw::tools {
namespace {

struct Wanted {
  std::u16string_view typeName;
  std::uint32_t id;
};
constexpr std::array<Wanted, 4> FOUR_ENTRIES{{
    {u"FIRMWARE", FIRMWARE_IMAGE_ID},
    {u"FIRMWARE", FIRMWARE_DESCRIPTION_ID},
    {u"DRIVER", FLASH_DRIVER_MODULE_ID},
    {u"DRIVER", FLASH_LOCK_MODULE_ID},
}};

// One entry's line; true when the record has it and the bytes there are the recorded ones.
bool ListRow(std::ostream& out, std::u16string_view typeName, std::uint32_t id,
             const PayloadChecksum* recorded, std::optional<std::span<const std::uint8_t>> bytes) {
  std::string line = Utf16ToUtf8(typeName);
  line.resize(std::max<std::size_t>(line.size(), 8), ' ');
  char numbers[80];
  if (recorded != nullptr) {
    std::snprintf(numbers, sizeof numbers, " %4u %10u  crc32 %08x", id, recorded->length,
                  recorded->crc32);
  } else {
    std::snprintf(numbers, sizeof numbers, " %4u %10zu  crc32 none    ", id,
                  bytes ? bytes->size() : 0);
  }
  line += numbers;
  bool matches = recorded != nullptr && bytes;
  if (bytes) {
    const std::uint32_t actual = Crc32(bytes->data(), bytes->size());
    std::snprintf(numbers, sizeof numbers, "  actual %08x", actual);
    line += numbers;
    if (recorded != nullptr && actual != recorded->crc32) {
      line += "  DIFFERS";
      matches = false;
    }
    if (recorded != nullptr && bytes->size() != recorded->length) {
      line += ", " + std::to_string(bytes->size()) + " bytes there";
      matches = false;
    }
  } else {
    line += "  actual none: no such entry";
  }
  if (recorded == nullptr) line += "  not recorded";
  out << line << '\n';
  return matches;
}

}  // namespace

bool SameTypeName(std::u16string_view a, std::u16string_view b) {
  const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool ListPayloadRows(std::ostream& out, std::span<const PayloadChecksum> record,
                     const EntryBytesOf& bytesOf) {
  // What the description carries, as the operator will read it on the device.
  const auto description = bytesOf(PAYLOAD_TYPE_FIRMWARE, FIRMWARE_DESCRIPTION_ID);
  const std::string_view text =
      description ? std::string_view(reinterpret_cast<const char*>(description->data()),
                                     description->size())
                  : std::string_view();
  out << "model "
      << EscapeForMessage(PayloadDescriptionValue(text, DESCRIPTION_MODEL_KEY).value_or(""))
      << ", version "
      << EscapeForMessage(PayloadDescriptionValue(text, DESCRIPTION_VERSION_KEY).value_or(""))
      << '\n';

  // The four entries in their fixed order, then any row the record has beside them.
  bool allMatch = true;
  std::vector<bool> listed(record.size(), false);
  for (const Wanted& wanted : FOUR_ENTRIES) {
    const PayloadChecksum* row = nullptr;
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (row == nullptr && record[i].id == wanted.id &&
          SameTypeName(record[i].typeName, wanted.typeName)) {
        row = &record[i];
        listed[i] = true;
      }
    }
    allMatch = ListRow(out, wanted.typeName, wanted.id, row, bytesOf(wanted.typeName, wanted.id)) &&
               allMatch;
  }
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (listed[i]) continue;
    ListRow(out, record[i].typeName, record[i].id, &record[i],
            bytesOf(record[i].typeName, record[i].id));
    allMatch = false;
  }
  return allMatch;
}

}  // namespace fw::tools
