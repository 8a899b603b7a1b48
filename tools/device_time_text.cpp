// Saying how long the device would take.
#include "tools/device_time_text.h"

namespace fw::tools {
namespace {

std::string Count(std::uint64_t count, std::string_view what) {
  return std::to_string(count) + " " + std::string(what) + (count == 1 ? "" : "s");
}

}  // namespace

std::string AboutDuration(std::uint64_t micros) {
  const std::uint64_t seconds = (micros + 500000) / 1000000;
  if (seconds == 0) return "under a second";
  if (seconds < 60) return "about " + std::to_string(seconds) + " s";
  if (seconds < 3600) {
    const std::uint64_t rest = seconds % 60;
    return "about " + std::to_string(seconds / 60) + " min" +
           (rest == 0 ? "" : " " + std::to_string(rest) + " s");
  }
  const std::uint64_t minutes = (seconds + 30) / 60;
  const std::uint64_t rest = minutes % 60;
  return "about " + std::to_string(minutes / 60) + " h" +
         (rest == 0 ? "" : " " + std::to_string(rest) + " min");
}

std::string DeviceTimeLine(const sim::DeviceTime& time) {
  std::string parts;
  const auto add = [&parts](std::uint64_t count, std::string_view what) {
    if (count == 0) return;
    parts += (parts.empty() ? "" : ", ") + Count(count, what);
  };
  add(time.blockErases, "block erase");
  add(time.sectorWrites, "sector write");
  add(time.sectorReads, "sector read");
  add(time.nandErases, "NAND block erase");
  if (time.pauseMillis != 0) {
    const std::uint64_t ms = time.pauseMillis;
    parts += std::string(parts.empty() ? "" : ", ") +
             (ms < 1000 ? std::to_string(ms) + " ms" : std::to_string((ms + 500) / 1000) + " s") +
             " of pauses";
  }
  return "on the device: " + AboutDuration(time.micros) + " (" +
         (parts.empty() ? std::string("no flash requests") : parts) +
         "; the timing model is in the device's state)";
}

}  // namespace fw::tools
