// The fleet table of show: one row per device, what needs a person's attention at its end.
#include <array>
#include <string>
#include <vector>

#include "platform/host/text.h"
#include "tools/fleet.h"
#include "tools/image_damage.h"

namespace fw::tools {
namespace {

constexpr std::size_t COLUMNS = 9;
using Row = std::array<std::string, COLUMNS>;

// One line whatever the folder's name or the registry hold.
std::string Cell(const std::optional<std::string>& text) {
  return text ? EscapeForMessage(*text) : "(missing)";
}

std::string Attention(const DeviceRecord& record) {
  std::string text;
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (const std::optional<sim::ImageDamage>& damage = record.damagedImage; damage) {
    add(damage->running ? WillNotStartText(*damage) : "DOES NOT START: " + DamageText(*damage));
  }
  if (record.wrongModel) {
    add("WRONG MODEL: this payload is not for SysObjectID " + Cell(record.sysObjectId) +
        " (the update refuses it)");
  }
  if (record.nandBlocksErased != 0) {
    add("NAND FORMAT INTERRUPTED after " + std::to_string(record.nandBlocksErased) + " of " +
        std::to_string(sim::NAND_BLOCKS) + " blocks");
  }
  if (record.historyError) add("history not valid: " + EscapeForMessage(*record.historyError));
  return text;
}

Row RowOf(const DeviceRecord& record) {
  if (record.error) {
    return {EscapeForMessage(record.folder),
            "",
            "",
            "",
            "",
            "",
            "",
            "",
            (record.inUse ? "IN USE: " : "NOT A DEVICE: ") + EscapeForMessage(*record.error)};
  }
  std::string chips(ChipsImageName(record.chips));
  if (record.chips == ChipsImage::Payload && record.chipsVersion) {
    chips = EscapeForMessage(*record.chipsVersion);
  }
  std::string last = "never";
  std::string when = "-";
  if (!record.history.empty()) {
    last = OutcomeName(record.history.back().outcome);
    when = record.history.back().time;
  }
  return {EscapeForMessage(record.folder),
          Cell(record.sysObjectId),
          Cell(record.registryVersion),
          chips,
          record.verified ? "yes" : "no",
          record.restartPending ? "yes" : "no",
          last,
          when,
          Attention(record)};
}

}  // namespace

void WriteFleetTable(const std::vector<DeviceRecord>& records, std::ostream& out) {
  std::vector<Row> rows{{"DEVICE", "SYSOBJECTID", "REGISTRY", "CHIPS", "VERIFIED", "RESTART",
                         "LAST RUN", "WHEN", ""}};
  for (const DeviceRecord& record : records) rows.push_back(RowOf(record));
  std::array<std::size_t, COLUMNS> widths{};
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < COLUMNS; ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < COLUMNS; ++i) {
      std::string cell = row[i];
      if (i + 1 < COLUMNS) cell.resize(widths[i] + 2, ' ');
      line += cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

}  // namespace fw::tools
