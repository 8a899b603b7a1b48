// Reading and writing the device folder's history of runs.
#include "tools/run_history.h"

#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>

#include "platform/host/host_file.h"

namespace fw::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view FILE_NAME = "history";
constexpr std::string_view ARROW = " -> ";
// The registry's version, when it is not the chips': it follows them at the next start.
constexpr std::string_view REGISTRY_OPEN = " (registry ";
constexpr std::string_view UNTIL_START_CLOSE = " until the next start)";
constexpr std::string_view CLOSE = ")";
// A history is a few hundred bytes; a FIFO or a huge file there must not fill the memory.
constexpr std::size_t MAX_HISTORY_BYTES = 65536;
constexpr std::size_t TIME_CHARS = 20;  // "2026-12-20T17:25:33Z"

std::string Quoted(const std::optional<std::string>& text) {
  if (!text) return "-";
  std::string out = "\"";
  for (const char c : *text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A version at the front of text (quoted, or "-"), consumed from it.
Expected<std::optional<std::string>> TakeVersion(std::string_view& text) {
  if (text.starts_with('-')) {
    text.remove_prefix(1);
    return std::optional<std::string>();
  }
  if (!text.starts_with('"')) return Unexpected("a version must be quoted, or - when missing");
  std::string out;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return std::optional<std::string>(std::move(out));
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    const int high = i + 3 < text.size() && text[i + 1] == 'x' ? HexDigit(text[i + 2]) : -1;
    const int low = high < 0 ? -1 : HexDigit(text[i + 3]);
    if (low < 0) return Unexpected("a backslash in a version must start \\xNN");
    out += static_cast<char>(high * 16 + low);
    i += 3;
  }
  return Unexpected("a version's closing quote is missing");
}

bool IsTime(std::string_view text) {
  constexpr std::string_view FORM = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != FORM.size()) return false;
  for (std::size_t i = 0; i < FORM.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (FORM[i] == 'd' ? !digit : text[i] != FORM[i]) return false;
  }
  return true;
}

// The history file's text; nullopt when there is none. A link is refused, not followed: the
// folder's parts are its own, and a run would otherwise read a file elsewhere into it.
Expected<std::optional<std::string>> ReadHistoryText(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  if (!fs::exists(status)) return std::optional<std::string>();
  if (fs::is_symlink(status)) {
    return Unexpected(file.string() + ": a link; the device's history must be a file of its own");
  }
  Expected<std::string> text = ReadHostFile(file, MAX_HISTORY_BYTES);
  if (!text) return Unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace

std::string HistoryLine(const HistoryEntry& entry) {
  std::string line = entry.time + " " + std::string(OutcomeName(entry.outcome));
  if (entry.reason) line += " " + *entry.reason;
  line += " " + Quoted(entry.versionBefore) + std::string(ARROW) + Quoted(entry.versionAfter);
  if (entry.registryAfter != entry.versionAfter) {
    line += std::string(REGISTRY_OPEN) + Quoted(entry.registryAfter) +
            std::string(entry.versionAfter ? UNTIL_START_CLOSE : CLOSE);
  }
  return line;
}

Expected<HistoryEntry> ParseHistoryLine(std::string_view line) {
  HistoryEntry entry;
  if (line.size() <= TIME_CHARS || !IsTime(line.substr(0, TIME_CHARS)) || line[TIME_CHARS] != ' ') {
    return Unexpected("a line starts with the time in UTC, as 2026-12-20T17:25:33Z, and a space");
  }
  entry.time = line.substr(0, TIME_CHARS);
  line.remove_prefix(TIME_CHARS + 1);
  const std::size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  const std::optional<RunOutcome> outcome = OutcomeFromName(name);
  if (!outcome || space == std::string_view::npos) {
    return Unexpected("\"" + std::string(name) +
                      "\" is no outcome (updated, declined, refused, unverified, power-cut, "
                      "process-ended, stopped-waiting, not-run)");
  }
  entry.outcome = *outcome;
  line.remove_prefix(space + 1);
  // A reason is a word of small letters and hyphens; a version is quoted, or "-".
  if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') {
    const std::size_t end = line.find(' ');
    const std::string_view reason = line.substr(0, end);
    if (end == std::string_view::npos ||
        reason.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string_view::npos) {
      return Unexpected("a reason is a word of small letters and hyphens before the versions");
    }
    entry.reason = std::string(reason);
    line.remove_prefix(end + 1);
  }
  Expected<std::optional<std::string>> before = TakeVersion(line);
  if (!before) return Unexpected(before.error());
  if (!line.starts_with(ARROW)) return Unexpected("the versions are written BEFORE -> AFTER");
  line.remove_prefix(ARROW.size());
  Expected<std::optional<std::string>> after = TakeVersion(line);
  if (!after) return Unexpected(after.error());
  entry.versionBefore = std::move(*before);
  entry.versionAfter = std::move(*after);
  entry.registryAfter = entry.versionAfter;
  if (line.starts_with(REGISTRY_OPEN)) {
    line.remove_prefix(REGISTRY_OPEN.size());
    Expected<std::optional<std::string>> registry = TakeVersion(line);
    if (!registry) return Unexpected(registry.error());
    const std::string_view close = entry.versionAfter ? UNTIL_START_CLOSE : CLOSE;
    if (line != close) {
      return Unexpected("the registry's version is written (registry VERSION" + std::string(close) +
                        " at the line's end");
    }
    entry.registryAfter = std::move(*registry);
    line = {};
  }
  if (!line.empty()) return Unexpected("text after the version after the run");
  return entry;
}

Expected<std::vector<HistoryEntry>> ReadHistory(const fs::path& dir) {
  const fs::path file = dir / FILE_NAME;
  const Expected<std::optional<std::string>> read = ReadHistoryText(file);
  if (!read) return Unexpected(read.error());
  const std::string text = read->value_or("");
  std::vector<HistoryEntry> entries;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      return Unexpected(file.string() + ": line " + std::to_string(number + 1) +
                        ": no line feed at its end");
    }
    ++number;
    Expected<HistoryEntry> entry =
        ParseHistoryLine(std::string_view(text).substr(start, end - start));
    if (!entry) {
      return Unexpected(file.string() + ": line " + std::to_string(number) + ": " + entry.error());
    }
    entries.push_back(std::move(*entry));
    start = end + 1;
  }
  return entries;
}

Expected<void> AppendHistory(const fs::path& dir, const HistoryEntry& entry) {
  const fs::path file = dir / FILE_NAME;
  const Expected<std::optional<std::string>> read = ReadHistoryText(file);
  if (!read) return Unexpected(read.error());
  const std::string old = read->value_or("");
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < old.size();) {
    const std::size_t end = old.find('\n', start);
    lines.push_back(std::string_view(old).substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const std::size_t keep = HISTORY_RUNS - 1;
  const std::size_t first = lines.size() > keep ? lines.size() - keep : 0;
  std::string text;
  for (std::size_t i = first; i < lines.size(); ++i) text += std::string(lines[i]) + '\n';
  text += HistoryLine(entry) + '\n';
  return ReplaceHostFile(file, text);
}

std::string HistoryTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace fw::tools
