// The fleet records of show --json: a JSON array, one object per device.
#include <string>
#include <string_view>

#include "tools/fleet.h"
#include "tools/json_writer.h"

namespace fw::tools {
namespace {

std::string JsonText(const std::optional<std::string>& text) {
  return text ? JsonString(*text) : "null";
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

std::string JsonRun(const HistoryEntry& entry) {
  return "{\"time\": " + JsonString(entry.time) +
         ", \"outcome\": " + JsonString(OutcomeName(entry.outcome)) +
         ", \"versionBefore\": " + JsonText(entry.versionBefore) +
         ", \"versionAfter\": " + JsonText(entry.versionAfter) + "}";
}

std::string JsonRecord(const DeviceRecord& record) {
  std::string out = "{\"folder\": " + JsonString(record.folder);
  if (record.error) {
    return out + (record.inUse ? ", \"inUse\": true" : "") +
           ", \"error\": " + JsonString(*record.error) + "}";
  }
  out += ", \"model\": " + JsonText(record.model);
  out += ", \"registryVersion\": " + JsonText(record.registryVersion);
  out += ", \"chips\": " + JsonString(ChipsImageName(record.chips));
  out += ", \"chipsVersion\": " + JsonText(record.chipsVersion);
  out += ", \"verified\": " + JsonBool(record.verified);
  out += ", \"restartPending\": " + JsonBool(record.restartPending);
  out += ", \"starts\": " + JsonBool(!record.damagedImage);
  out += ", \"damagedImage\": ";
  out += record.damagedImage
             ? "{\"chip\": " + std::to_string(record.damagedImage->chip) +
                   ", \"block\": " + std::to_string(record.damagedImage->block) + "}"
             : "null";
  out += ", \"nandFormatInterrupted\": " + JsonBool(record.nandBlocksErased != 0);
  out += ", \"nandBlocksErased\": " + std::to_string(record.nandBlocksErased);
  out += ", \"lastRun\": " + (record.history.empty() ? "null" : JsonRun(record.history.back()));
  out += ", \"history\": [";
  for (std::size_t i = 0; i < record.history.size(); ++i) {
    out += (i == 0 ? "" : ", ") + JsonRun(record.history[i]);
  }
  out += "], \"historyError\": " + JsonText(record.historyError) + "}";
  return out;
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
