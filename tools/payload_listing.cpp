// Listing the embedded payload entries and writing them out as files.
#include "tools/payload_listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/text.h"
#include "tools/messages.h"

namespace fw::tools {

std::string EntryFileName(const PayloadEntry& entry) {
  return Utf16ToUtf8(entry.typeName) + "-" + std::to_string(entry.id) + ".bin";
}

int PayloadCommand(const Options& options, const PayloadStore& store, std::ostream& out,
                   std::ostream& err) {
  for (const PayloadEntry& entry : store.entries()) {
    char line[96];
    std::snprintf(line, sizeof line, "%-8s %4u %10u\n", Utf16ToUtf8(entry.typeName).c_str(),
                  entry.id, entry.size);
    out << line;
  }
  if (options.extractDir.empty()) return 0;

  const std::filesystem::path dir(options.extractDir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    Tell(err, "cannot make the folder " + options.extractDir + ": " + ec.message());
    return STATUS_RUNNER_ERROR;
  }
  for (const PayloadEntry& entry : store.entries()) {
    const std::filesystem::path file = dir / EntryFileName(entry);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    if (stream && entry.size != 0) {
      stream.write(reinterpret_cast<const char*>(entry.data), entry.size);
    }
    stream.close();
    if (!stream) {
      Tell(err, "cannot write " + file.string() + ": " + std::strerror(errno));
      return STATUS_RUNNER_ERROR;
    }
  }
  return 0;
}

}  // namespace fw::tools
