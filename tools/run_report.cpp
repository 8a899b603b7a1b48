// Writing a run's record as JSON.
#include "tools/run_report.h"

#include <cstdio>
#include <optional>

#include "tools/json_writer.h"
#include "tools/messages.h"

namespace fw::tools {
namespace {

// The checks that were on and the program that ran, the report's last fields whatever the run.
std::string Finished(JsonValue& json, const RunReport& report) {
  std::optional<std::string> crc;
  if (report.program.crc32) crc = Hex32(*report.program.crc32);
  json.Nested("checks", JsonValue::Object()
                            .Bool("alignment", report.checks.alignment)
                            .Bool("testBuild", report.checks.testBuild)
                            .Bool("assumeRecovered", report.checks.assumeRecovered))
      .Nested("program", JsonValue::Object()
                             .Text("path", report.program.path)
                             .TextOrNull("crc32", crc)
                             .TextOrNull("payloadVersion", report.program.payloadVersion));
  return json.str() + "\n";
}

}  // namespace

std::string ReportJson(const RunReport& report) {
  const std::string crc = Hex32(report.imageCrc32);
  JsonValue faults = JsonValue::Array();
  for (const FaultRecord& fault : report.faults) {
    faults.Append(JsonValue::Object().Text("fault", fault.fault).Bool("struck", fault.struck));
  }
  JsonValue json = JsonValue::Object();
  json.Text("outcome", report.outcome)
      .TextOrNull("reason", report.reason)
      .TextOrNull("message", report.message)
      .Number("status", report.status)
      .Text("device", report.device)
      .Text("started", report.started)
      .Text("ended", report.ended);
  // The rest is what the updater's run did; a run refused before it started has none of it.
  if (report.outcome == "not-run") return Finished(json, report);
  json.Nested("sysObjectId", BeforeAfterJson(report.sysObjectId))
      .Nested("modelName", BeforeAfterJson(report.modelName))
      .Nested("registryVersion", BeforeAfterJson(report.registryVersion))
      .TextOrNull("chipsVersion", report.chipsVersion)
      .Nested("payload", JsonValue::Object()
                             .TextOrNull("modelName", report.payloadModelName)
                             .TextOrNull("version", report.payloadVersion))
      .Nested("image",
              JsonValue::Object().Bool("verified", report.imageVerified).Text("crc32", crc));
  AddStartFields(json, report.damage);
  json.Nested("deviceTime", JsonValue::Object()
                                .Number("micros", static_cast<std::int64_t>(report.deviceMicros))
                                .Text("text", report.deviceTime))
      .Nested("faults", faults)
      .Bool("inputEnded", report.inputEnded)
      .Text("transcript", report.transcript);
  if (report.cpuInstructions) {
    json.Nested("cpu",
                JsonValue::Object()
                    .Number("instructions", static_cast<std::int64_t>(*report.cpuInstructions))
                    .Bool("alignmentChecked", report.checks.alignment));
    if (report.exitCode) json.Number("exitCode", static_cast<std::int64_t>(*report.exitCode));
  }
  if (report.faultPc) {
    char pc[11];
    std::snprintf(pc, sizeof pc, "0x%08x", *report.faultPc);
    json.Text("pc", pc).TextOrNull("function", report.faultFunction);
  }
  return Finished(json, report);
}

}  // namespace fw::tools
