// The fleet records of show --json: a JSON array, one object per device.
#include <cstdio>
#include <string>

#include "tools/device_json.h"
#include "tools/fleet.h"
#include "tools/json_writer.h"
#include "tools/messages.h"

namespace fw::tools {
namespace {

// The image the chips hold, verified, and what carried it (null: the runner's own payload).
JsonValue ImageJson(const sim::InstalledImage& image, bool payloads) {
  JsonValue json = JsonValue::Object();
  json.Number("bytes", image.bytes)
      .Text("crc32", Hex32(image.crc32))
      .TextOrNull("modelName", image.model)
      .TextOrNull("version", image.version)
      .Bool("thisPayloads", payloads);
  if (!image.program) return json.Null("program");
  JsonValue program = JsonValue::Object();
  program.Text("name", image.program->name).Text("crc32", Hex32(image.program->crc32));
  return json.Nested("program", program);
}

std::string JsonRecord(const DeviceRecord& record) {
  JsonValue json = JsonValue::Object();
  json.Text("folder", record.folder);
  if (record.error) {
    if (record.inUse) json.Bool("inUse", true);
    return json.Text("error", *record.error).str();
  }
  json.TextOrNull("sysObjectId", record.sysObjectId)
      .TextOrNull("modelName", record.modelName)
      .Bool("wrongModel", record.wrongModel)
      .TextOrNull("registryVersion", record.registryVersion)
      .Text("chips", ChipsImageName(record.chips))
      .TextOrNull("chipsVersion", record.chipsVersion)
      .Bool("verified", record.verified);
  if (record.image) {
    json.Nested("installedImage", ImageJson(*record.image, record.payloadsImage));
  } else {
    json.Null("installedImage");
  }
  json.TextOrNull("payloadVersion", record.payloadVersion)
      .Bool("restartPending", record.restartPending);
  AddStartFields(json, record.damagedImage);
  json.Bool("nandFormatInterrupted", record.nandBlocksErased != 0)
      .Number("nandBlocksErased", static_cast<std::int64_t>(record.nandBlocksErased));
  if (record.history.empty()) {
    json.Null("lastRun");
  } else {
    json.Nested("lastRun", HistoryJson(record.history.back()));
  }
  JsonValue history = JsonValue::Array();
  for (const HistoryEntry& entry : record.history) history.Append(HistoryJson(entry));
  return json.Nested("history", history).TextOrNull("historyError", record.historyError).str();
}

}  // namespace

void WriteFleetJson(const std::vector<DeviceRecord>& records, std::ostream& out) {
  out << "[\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    out << "  " << JsonRecord(records[i]) << (i + 1 < records.size() ? ",\n" : "\n");
  }
  out << "]\n";
}

}  // namespace fw::tools
