// Each recorded row beside the CRC-32 of the bytes actually there.
#include "tools/payload_rows.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "device/firmware_description.h"
#include "platform/crc32.h"
#include "platform/host/text.h"
#include "platform/utf8.h"
#include "tools/json_writer.h"
#include "tools/messages.h"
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

// One entry: what the record says of it beside the bytes there.
struct Row {
  std::u16string_view typeName;
  std::uint32_t id = 0;
  const PayloadChecksum* recorded = nullptr;  // null: not in the record
  std::optional<std::span<const std::uint8_t>> bytes;
  std::uint32_t actualCrc = 0;  // of bytes, when there are any
  // The record has it and the bytes there are the recorded ones.
  bool Matches() const {
    return recorded != nullptr && bytes && actualCrc == recorded->crc32 &&
           bytes->size() == recorded->length;
  }
};

Row RowOf(std::u16string_view typeName, std::uint32_t id, const PayloadChecksum* recorded,
          std::optional<std::span<const std::uint8_t>> bytes) {
  Row row{typeName, id, recorded, bytes};
  if (bytes) row.actualCrc = Crc32(bytes->data(), bytes->size());
  return row;
}

void WriteRow(std::ostream& out, const Row& row) {
  std::string line = Utf16ToUtf8(row.typeName);
  line.resize(std::max<std::size_t>(line.size(), 8), ' ');
  char numbers[80];
  if (row.recorded != nullptr) {
    std::snprintf(numbers, sizeof numbers, " %4u %10u  crc32 %08x", row.id, row.recorded->length,
                  row.recorded->crc32);
  } else {
    std::snprintf(numbers, sizeof numbers, " %4u %10zu  crc32 none    ", row.id,
                  row.bytes ? row.bytes->size() : 0);
  }
  line += numbers;
  if (row.bytes) {
    line += "  actual " + Hex32(row.actualCrc);
    if (row.recorded != nullptr && row.actualCrc != row.recorded->crc32) line += "  DIFFERS";
    if (row.recorded != nullptr && row.bytes->size() != row.recorded->length) {
      line += ", " + std::to_string(row.bytes->size()) + " bytes there";
    }
  } else {
    line += "  actual none: no such entry";
  }
  if (row.recorded == nullptr) line += "  not recorded";
  out << line << '\n';
}

JsonValue RowJson(const Row& row) {
  const auto size = static_cast<std::int64_t>(
      row.recorded != nullptr ? row.recorded->length : (row.bytes ? row.bytes->size() : 0));
  JsonValue json = JsonValue::Object();
  json.Text("type", Utf16ToUtf8(row.typeName)).Number("id", row.id).Number("size", size);
  json.TextOrNull("crc32", row.recorded != nullptr
                               ? std::optional<std::string>(Hex32(row.recorded->crc32))
                               : std::nullopt);
  if (row.bytes) {
    json.Text("actualCrc32", Hex32(row.actualCrc))
        .Number("actualSize", static_cast<std::int64_t>(row.bytes->size()));
  } else {
    json.Null("actualCrc32").Null("actualSize");
  }
  return json.Bool("matches", row.Matches());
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
                     const EntryBytesOf& bytesOf, bool json) {
  // What the description carries, as the operator will read it on the device.
  const auto description = bytesOf(PAYLOAD_TYPE_FIRMWARE, FIRMWARE_DESCRIPTION_ID);
  const std::string_view text =
      description ? std::string_view(reinterpret_cast<const char*>(description->data()),
                                     description->size())
                  : std::string_view();
  const std::string model(PayloadDescriptionValue(text, DESCRIPTION_MODEL_KEY).value_or(""));
  const std::string version(PayloadDescriptionValue(text, DESCRIPTION_VERSION_KEY).value_or(""));

  // The four entries in their fixed order, then any row the record has beside them.
  std::vector<Row> rows;
  std::vector<bool> listed(record.size(), false);
  bool allMatch = true;
  for (const Wanted& wanted : FOUR_ENTRIES) {
    const PayloadChecksum* recorded = nullptr;
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (recorded == nullptr && record[i].id == wanted.id &&
          SameTypeName(record[i].typeName, wanted.typeName)) {
        recorded = &record[i];
        listed[i] = true;
      }
    }
    rows.push_back(
        RowOf(wanted.typeName, wanted.id, recorded, bytesOf(wanted.typeName, wanted.id)));
    allMatch = rows.back().Matches() && allMatch;
  }
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (listed[i]) continue;
    rows.push_back(RowOf(record[i].typeName, record[i].id, &record[i],
                         bytesOf(record[i].typeName, record[i].id)));
    allMatch = false;
  }

  if (json) {
    JsonValue entries = JsonValue::Array();
    for (const Row& row : rows) entries.Append(RowJson(row));
    out << JsonValue::Object()
               .Text("modelName", model)
               .Text("version", version)
               .Bool("matches", allMatch)
               .Nested("entries", entries)
               .str()
        << '\n';
    return allMatch;
  }
  out << "model " << EscapeForMessage(model) << ", version " << EscapeForMessage(version) << '\n';
  for (const Row& row : rows) WriteRow(out, row);
  return allMatch;
}

}  // namespace fw::tools
