// run --program: the device program file, its payload, and what stopped it.
#include "tools/program_run.h"

#include <filesystem>

#include "emulator/guest_memory.h"
#include "platform/crc32.h"
#include "platform/host/text.h"
#include "tools/program_check.h"

namespace fw::tools {

Expected<std::unique_ptr<ProgramFile>> ProgramFile::Open(const std::string& path, bool testBuild) {
  Expected<std::vector<std::uint8_t>> bytes = ReadProgramFile(path);
  if (!bytes) return Unexpected("cannot run " + bytes.error());
  std::unique_ptr<ProgramFile> file(new ProgramFile());
  file->bytes_ = std::move(*bytes);
  file->identity_.name = std::filesystem::path(path).filename().string();
  file->identity_.crc32 = Crc32(file->bytes_.data(), file->bytes_.size());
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

std::uint32_t ProgramFile::crc32() const { return identity_.crc32; }

std::string ProgramFaultLine(const emulator::ArmFault& fault) {
  std::string where =
      (fault.pcExact ? "at " : "in the instruction block at ") + emulator::GuestHex(fault.pc);
  if (!fault.function.empty()) where += " (" + fault.function + ")";
  // The runner's own failure or limit is not the program's: it is told apart from what the
  // device raises.
  if (fault.reason == "runner-error") {
    return "the ARM program was stopped " + where + ": " + fault.what +
           "; the device was saved as the program left it (runner-error, status 2)";
  }
  if (fault.reason == "unsupported" || fault.reason == "unanswered-import") {
    return "the ARM program was stopped " + where + ": " + fault.what +
           "; not a fault of the program: the device was saved as it left it (" + fault.reason +
           ", status 2)";
  }
  return "the ARM program stopped " + where + ": " + fault.what +
         "; the device would not have forgiven it (" + fault.reason + ", status 2)";
}

}  // namespace fw::tools
