// run --program: the device program file, its payload, and what stopped it.
#include "tools/program_run.h"

#include <filesystem>

#include "emulator/guest_memory.h"
#include "payload/payload_folder.h"
#include "platform/host/text.h"
#include "tools/program_check.h"

namespace fw::tools {
namespace {

// No program of ours comes near this; a larger file is refused before it is read.
constexpr std::uintmax_t MAX_PROGRAM_BYTES = 128u << 20;
constexpr std::u16string_view RECORD_TYPE = u"CHECKSUMS";
constexpr std::uint32_t RECORD_ID = 1;

}  // namespace

Expected<std::unique_ptr<ProgramFile>> ProgramFile::Open(const std::string& path, bool testBuild) {
  std::error_code code;
  if (const std::uintmax_t size = std::filesystem::file_size(path, code);
      !code && size > MAX_PROGRAM_BYTES) {
    return Unexpected(path + " is not a device program: " + std::to_string(size) +
                      " bytes, more than the " + std::to_string(MAX_PROGRAM_BYTES) +
                      " that one can hold");
  }
  Expected<std::vector<std::uint8_t>> bytes = payload::ReadWholeFile(path);
  if (!bytes) return Unexpected("cannot run " + bytes.error());
  std::unique_ptr<ProgramFile> file(new ProgramFile());
  file->bytes_ = std::move(*bytes);
  Expected<emulator::ArmProgram> program =
      emulator::ArmProgram::Check(file->bytes_, path, testBuild);
  if (!program) return Unexpected(program.error());
  file->program_ = std::move(*program);

  const emulator::PeResources& resources = file->program_->resources();
  std::vector<PayloadEntry> entries;
  std::vector<PayloadChecksum> record;
  for (const emulator::PeResource& resource : resources.entries) {
    const emulator::PeResourceType& type = resources.types[resource.type];
    if (!type.named) continue;
    const std::u16string name = type.Name();
    if (name == RECORD_TYPE && resource.id == RECORD_ID) {
      Expected<std::vector<PayloadChecksum>> parsed = ParseRecordText(resource.bytes);
      if (!parsed) return Unexpected(path + ": " + parsed.error());
      record = std::move(*parsed);
      continue;
    }
    entries.push_back(PayloadEntry{name, resource.id, resource.bytes.data(),
                                   static_cast<std::uint32_t>(resource.bytes.size())});
  }
  file->store_ = MemoryPayloadStore(entries, record);
  return file;
}

std::string ProgramFaultLine(const emulator::ArmFault& fault) {
  std::string where =
      (fault.pcExact ? "at " : "in the instruction block at ") + emulator::GuestHex(fault.pc);
  if (!fault.function.empty()) where += " (" + fault.function + ")";
  return "the ARM program stopped " + where + ": " + fault.what +
         "; the device would not have forgiven it (" + fault.reason + ", status 2)";
}

}  // namespace fw::tools
