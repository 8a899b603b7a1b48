// The JSON fields shared by show --json and the run's report.
#include "tools/device_json.h"

#include "tools/image_damage.h"

namespace fw::tools {

JsonValue BeforeAfterJson(const BeforeAfter& values) {
  return JsonValue::Object().TextOrNull("before", values.before).TextOrNull("after", values.after);
}

void AddStartFields(JsonValue& json, const std::optional<sim::ImageDamage>& damage) {
  // Damage stops the next start of a device that runs, and stopped the last one of one that
  // does not.
  json.Bool("running", !damage || damage->running).Bool("starts", !damage);
  json.TextOrNull("whyNotStarting",
                  damage ? std::optional<std::string>(DamageText(*damage)) : std::nullopt);
  if (!damage) {
    json.Null("damagedImage");
    return;
  }
  json.Nested("damagedImage",
              JsonValue::Object().Number("chip", damage->chip).Number("block", damage->block));
}

JsonValue HistoryJson(const HistoryEntry& entry) {
  return JsonValue::Object()
      .Text("time", entry.time)
      .Text("outcome", OutcomeName(entry.outcome))
      .TextOrNull("reason", entry.reason)
      .Nested("registryVersion", BeforeAfterJson({entry.versionBefore, entry.registryAfter}))
      .TextOrNull("chipsVersion", entry.versionAfter);
}

}  // namespace fw::tools
