// Checking the files a run writes against the device folder, before the run.
#include "tools/run_outputs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "platform/host/host_file.h"

namespace fw::tools {
namespace {

namespace fs = std::filesystem;

// A file as the host knows it, whatever its names.
using Identity = std::pair<dev_t, ino_t>;

std::optional<struct stat> StatOf(const fs::path& path, bool follow) {
  struct stat info {};
  if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
    return std::nullopt;
  }
  return info;
}

Identity IdOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// Every file and folder of the device folder, and what its links lead to, by identity, with a
// path to name it by. Empty when there is no folder yet; why not when the walk failed, for parts
// it did not see could be an output's.
Expected<std::map<Identity, fs::path>> FolderParts(const fs::path& dir) {
  std::map<Identity, fs::path> parts;
  const auto add = [&parts](const fs::path& path) {
    for (const bool follow : {false, true}) {
      if (const std::optional<struct stat> info = StatOf(path, follow)) {
        parts.emplace(IdOf(*info), path);
      }
    }
  };
  if (!StatOf(dir, true)) return parts;
  add(dir);
  std::error_code ec;
  // Links to folders are not walked: what they lead to is added, not what lies below it.
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    add(it->path());
  }
  if (ec) {
    return Unexpected("cannot read the device folder " + dir.string() +
                      " to check that the run's outputs lie outside it: " + ec.message());
  }
  return parts;
}

// Where an output lands: the folder it is written in and its name there.
struct Landing {
  Identity folder;
  std::string name;
};

}  // namespace

Expected<void> CheckRunOutputs(const fs::path& deviceDir, const std::vector<RunOutput>& outputs) {
  // Nothing to check, and no walk of the device folder for it: the plain run's case.
  if (outputs.empty()) return {};
  const Expected<std::map<Identity, fs::path>> walked = FolderParts(deviceDir);
  if (!walked) return Unexpected(walked.error());
  const std::map<Identity, fs::path>& parts = *walked;
  const auto partName = [&](const Identity& id) {
    const fs::path& part = parts.at(id);
    return part == deviceDir ? "the device folder " + deviceDir.string()
                             : "the device folder's " + part.string();
  };
  std::vector<Landing> landings;
  for (const RunOutput& output : outputs) {
    const auto refuse = [&output](const std::string& why) {
      return Unexpected("cannot write " + output.what + " " + output.path.string() + ": " + why);
    };
    const std::string name = output.path.filename().string();
    const fs::path parent = output.path.has_parent_path() ? output.path.parent_path() : ".";
    const std::optional<struct stat> here = StatOf(output.path, false);
    const std::optional<struct stat> led = StatOf(output.path, true);
    if (here && parts.contains(IdOf(*here))) {
      return refuse("it is " + partName(IdOf(*here)) + (S_ISDIR(here->st_mode) ? " itself" : "") +
                    (S_ISREG(here->st_mode) && here->st_nlink > 1 ? " (a hard link to it)" : "") +
                    "; a run's outputs go outside the device folder");
    }
    if (led && parts.contains(IdOf(*led))) {
      return refuse("it leads to " + partName(IdOf(*led)) +
                    (S_ISDIR(led->st_mode) ? " itself" : "") +
                    " through a symbolic link; a run's outputs go outside the device folder");
    }
    const std::optional<struct stat> folder = StatOf(parent, true);
    if (!folder) return refuse(std::strerror(errno));
    if (parts.contains(IdOf(*folder))) {
      return refuse("it lies in " + partName(IdOf(*folder)) +
                    "; a run's outputs go outside the device folder");
    }
    if (name.empty() || name == "." || name == ".." || (led && S_ISDIR(led->st_mode))) {
      return refuse(std::strerror(EISDIR));
    }
    if (led && !S_ISREG(led->st_mode)) {
      // here may be empty: the name can appear between the two looks.
      return refuse((here && S_ISLNK(here->st_mode) ? "a symbolic link to " : "") +
                    HostFileKind(led->st_mode) + ", not a regular file");
    }
    // The same name in the same folder, however spelled; a link at either name is replaced,
    // not written through, so two names that lead to one file are two outputs.
    Landing landing{IdOf(*folder), name};
    for (std::size_t i = 0; i < landings.size(); ++i) {
      const Landing& other = landings[i];
      if (other.folder == landing.folder && other.name == landing.name) {
        return refuse("it is the same file as " + outputs[i].what + " " + outputs[i].path.string() +
                      "; give each its own");
      }
    }
    landings.push_back(std::move(landing));
  }
  return {};
}

}  // namespace fw::tools
