// Reading a device program's resources and its record resource, and listing them.
#include "tools/program_check.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/pe_file.h"
#include "emulator/pe_resources.h"
#include "platform/host/host_file.h"
#include "platform/resource_name.h"
#include "platform/utf8.h"
#include "tools/messages.h"
#include "tools/payload_rows.h"

namespace fw::tools {
namespace {

// The type names of a record row that the program files entries under.
std::optional<std::u16string> RowType(std::string_view name) {
  if (name == "FIRMWARE" || name == "DRIVER") return Utf8ToUtf16(name);
  return std::nullopt;
}

}  // namespace

Expected<std::vector<PayloadChecksum>> ParseRecordText(std::span<const std::uint8_t> text) {
  const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
  std::vector<PayloadChecksum> rows;
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find('\n', at);
    if (end == std::string_view::npos) end = all.size();
    const std::string line(all.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.starts_with("//")) continue;
    char type[16] = {};
    unsigned id = 0;
    unsigned length = 0;
    unsigned crc = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "{FW_TEXT(\"%15[A-Z]\"), %u, %uu, 0x%xu},%n", type, &id, &length,
                    &crc, &used) != 4 ||
        static_cast<std::size_t>(used) != line.size()) {
      return Unexpected("the record resource holds a line it should not: " + line);
    }
    const std::optional<std::u16string> typeName = RowType(type);
    if (!typeName) return Unexpected(std::string("the record names an unknown type ") + type);
    rows.push_back(PayloadChecksum{*typeName, id, length, crc});
  }
  return rows;
}

Expected<std::vector<std::uint8_t>> ReadProgramFile(const std::string& path) {
  HostRead how;
  how.maxBytes = MAX_PROGRAM_SIZE;
  how.limit = "the " + std::to_string(MAX_PROGRAM_SIZE) + " bytes a device program can hold";
  how.followLinks = true;  // the file the user named
  return ReadHostBytes(path, how);
}

int InspectCommand(const Options& options, std::ostream& out, std::ostream& err) {
  const Expected<std::vector<std::uint8_t>> file = ReadProgramFile(options.dir);
  if (!file) {
    Tell(err, "cannot inspect " + file.error());
    return STATUS_RUNNER_ERROR;
  }
  // PE32 or PE32+: the 64-bit Windows build carries its payload the same way.
  const Expected<emulator::PeHeaders> headers = emulator::ReadPeHeaders(*file);
  if (!headers) {
    Tell(err, options.dir + " is not a device program: it " + headers.error());
    return STATUS_RUNNER_ERROR;
  }
  if (const emulator::PeDirectory directory = headers->Directory(emulator::PE_DIRECTORY_RESOURCE);
      directory.rva == 0 || directory.size == 0) {
    Tell(err, options.dir + " is not a device program: it has no resources");
    return STATUS_RUNNER_ERROR;
  }
  const Expected<emulator::PeResources> resources = emulator::ReadPeResources(*file, *headers);
  if (!resources) {
    Tell(err, options.dir + " is not a device program: it " + resources.error());
    return STATUS_RUNNER_ERROR;
  }
  const auto find = [&resources](std::u16string_view typeName,
                                 std::uint32_t id) -> std::optional<std::span<const std::uint8_t>> {
    // Asked as the device program asks, by the name the resource script files.
    const WideString filed = FiledResourceName(typeName);
    if (const emulator::PeResource* resource = resources->Find(filed, id)) {
      return resource->bytes;
    }
    return std::nullopt;
  };
  const auto recordBytes = find(RECORD_TYPE, RECORD_ID);
  if (!recordBytes) {
    Tell(err, options.dir +
                  " carries no record of its payload (resource CHECKSUMS 1): built "
                  "before programs did, or damaged");
    ListPayloadRows(out, {}, find, options.json);
    return STATUS_PAYLOAD_DIFFERS;
  }
  const Expected<std::vector<PayloadChecksum>> record = ParseRecordText(*recordBytes);
  if (!record) {
    Tell(err, options.dir + ": " + record.error());
    return STATUS_PAYLOAD_DIFFERS;
  }
  if (!ListPayloadRows(out, *record, find, options.json)) {
    Tell(err, options.dir + ": the payload's entries differ from the record it was built with");
    return STATUS_PAYLOAD_DIFFERS;
  }
  return 0;
}

}  // namespace fw::tools
