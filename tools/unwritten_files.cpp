// What the device could not write in its file system, found in the run's file calls and told
// with what on the host stopped it.
#include "tools/unwritten_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "platform/host/text.h"
#include "platform/sim/device_manager.h"
#include "platform/sim/file_system.h"

namespace fw::tools {
namespace {

namespace fs = std::filesystem;
using sim::SimFileSystem;

std::string Device(std::u16string_view path) { return Utf16ToUtf8(path); }

std::string HostError(const fs::path& host) {
  return " (" + host.string() + ": " + std::strerror(errno) + ")";
}

// Why a file could not be written at devicePath, from the host folder as it is now: the first
// name on the way that stops it.
std::string WhyUnwritten(const SimFileSystem& files, std::u16string_view devicePath) {
  const auto names = SimFileSystem::SplitPath(devicePath);
  if (!names || names->empty()) return "the device refuses that path";
  std::vector<std::u16string> prefix;
  fs::path parentHost = files.root();
  for (std::size_t i = 0; i < names->size(); ++i) {
    prefix.push_back((*names)[i]);
    const std::string path = Device(SimFileSystem::JoinPath(prefix));
    const bool last = i + 1 == names->size();
    const std::optional<SimFileSystem::Entry> entry = files.Look(SimFileSystem::JoinPath(prefix));
    if (!entry) {
      const fs::path host = parentHost / Utf16ToUtf8((*names)[i]);
      std::error_code ec;
      const fs::file_status status = fs::symlink_status(host, ec);
      if (fs::is_symlink(status)) {
        return path + " is a link leading outside the device folder (" + host.string() + ")";
      }
      if (fs::exists(status)) {
        return path + " is neither a file nor a folder (" + host.string() + ")";
      }
      return "the device's file system refuses " + path;
    }
    if (!last) {
      if (!entry->exists) return "the folder " + path + " is missing";
      if (!entry->folder) return path + " is a file, not a folder (" + entry->host.string() + ")";
      if (i + 2 == names->size() && ::access(entry->host.c_str(), W_OK) != 0) {
        return "the folder " + path + " cannot be written" + HostError(entry->host);
      }
      parentHost = entry->host;
      continue;
    }
    if (entry->exists && entry->folder) {
      return path + " is a folder (" + entry->host.string() + ")";
    }
    if (entry->exists && entry->readOnly) {
      return path + " is read-only (" + entry->host.string() + " has no write permission)";
    }
    if (entry->exists && ::access(entry->host.c_str(), W_OK) != 0) {
      return path + " cannot be written" + HostError(entry->host);
    }
  }
  return "the host refused the write";
}

// The file a failed step was for: the carry-over writes "NAME.new" and moves it to NAME.
std::u16string Target(std::u16string path) {
  constexpr std::u16string_view NEW_SUFFIX = u".new";
  if (path.size() > NEW_SUFFIX.size() && path.ends_with(NEW_SUFFIX)) {
    path.resize(path.size() - NEW_SUFFIX.size());
  }
  return path;
}

}  // namespace

std::vector<std::string> UnwrittenFileLines(const std::vector<sim::SimCall>& fileCalls,
                                            const fs::path& filesFolder) {
  const SimFileSystem files(filesFolder);
  std::map<std::int64_t, std::u16string> openForWriting;  // handle -> device path
  std::vector<std::u16string> told;
  std::vector<std::string> lines;
  // A program that fails to write in a loop is told in a few lines, not one per file.
  constexpr std::size_t MAX_TOLD = 10;
  std::size_t untold = 0;
  const auto add = [&](const std::u16string& failedPath) {
    const std::u16string target = Target(failedPath);
    for (const std::u16string& t : told) {
      if (SimFileSystem::SamePath(t, target)) return;
    }
    if (told.size() == MAX_TOLD) {
      ++untold;
      return;
    }
    told.push_back(target);
    lines.push_back("the device could not write " + Device(target) + ": " +
                    WhyUnwritten(files, failedPath) +
                    "; the updater says nothing of it, and that setting is not carried over");
  };
  for (const sim::SimCall& call : fileCalls) {
    if (call.poweredOff || call.faulted) continue;  // the power cut's, told on its own
    switch (call.op) {
      case sim::SimOp::OpenFileOrDevice:
        if (call.creation != CREATION_ALWAYS || sim::DeviceManager::IsDeviceName(call.path)) break;
        if (call.result == INVALID_HANDLE) {
          add(call.path);
        } else {
          openForWriting[call.result] = call.path;
        }
        break;
      case sim::SimOp::WriteToFile:
        if (call.result == 0 || call.sizeOut != call.in.size) {
          if (const auto it = openForWriting.find(call.object); it != openForWriting.end()) {
            add(it->second);
          }
        }
        break;
      case sim::SimOp::RenameFile:
        if (call.result == 0) add(call.newPath);
        break;
      default:
        break;  // a removal may fail (no old file); the move after it tells
    }
  }
  if (untold != 0) {
    lines.push_back("the device could not write " + std::to_string(untold) + " more file" +
                    (untold == 1 ? "" : "s") + " (" + std::to_string(MAX_TOLD) +
                    " are named above)");
  }
  return lines;
}

}  // namespace fw::tools
