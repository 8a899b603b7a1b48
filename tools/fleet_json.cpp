// The fleet records of show --json: a JSON array, one object per device.
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/fleet.h"

namespace fw::tools {
namespace {

// The length of the well-formed UTF-8 sequence at the front of text, 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t low = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, low = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, low = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, low = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  std::uint32_t code = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if (code < low || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

// A JSON string: quotes, backslashes and control characters escaped (\n, else \u00XX); a byte that
// is not UTF-8 (a host folder name may hold any) becomes U+FFFD so that the output stays valid
// JSON.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const char c = text[0];
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out + "\"";
}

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
  if (record.error) return out + ", \"error\": " + JsonString(*record.error) + "}";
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
