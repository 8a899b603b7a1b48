// Making a new simulated device folder: the registry, the files, the two chips and the state.
#include "platform/sim/device_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/bytes.h"
#include "platform/host/host_file.h"
#include "platform/host/text.h"
#include "platform/sim/file_system.h"
#include "platform/sim/folder_lock.h"
#include "platform/sim/regedit_writer.h"

namespace fw::sim {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t BOOT_LOADER_BYTES = 0xC0000;  // flash 1's reserved area
constexpr char BOOT_ROW_TAG[] = "BOOTLDR:";           // each 16-byte row: tag, then its offset
constexpr char DEEPEST_PART[] = "files/NANDFlash/hmi/panel.exe";  // the longest name init makes
constexpr char TEMP_PREFIX[] = ".init-";                          // and six characters of mkdtemp's

// The drivers a new device comes up with, beside the ones the updater installs.
struct BuiltInDriver {
  const char* key;  // under "Drivers\BuiltIn"
  const char* dll;  // in \Windows
  const char* prefix;
  std::uint32_t index;
};
constexpr BuiltInDriver BUILT_IN_DRIVERS[] = {
    {"Serial", "serial.dll", "COM", 1},
    {"Battery", "battery.dll", "BAT", 1},
    {"NANDDisk", "nandflash.dll", "DSK", 1},
};

// Settings files left by an earlier update; the current registry has moved on since.
struct OldFile {
  const char16_t* path;
  const char16_t* text;  // stored as UTF-16LE
};
constexpr OldFile OLD_SETTINGS[] = {
    {u"\\NANDFlash\\lan1", u"Y\n\n\n\n\n\n"},
    {u"\\NANDFlash\\lan2", u"N\n192.168.4.127\n255.255.255.0\n\n\n\n"},
    {u"\\NANDFlash\\lan3", u"N\n172.16.4.20\n255.255.255.0\n172.16.4.1\n172.16.4.2\n\n"},
    {u"\\NANDFlash\\autolaunch",
     u"Launch1=\\windows\\explorer.exe\nLaunch2=\\NANDFlash\\hmi\\panel_v1.exe\n"},
};

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Eight initial bytes of a chip at offset 8 * word, least significant byte first.
std::uint64_t InitialWord(std::uint32_t chip, std::uint64_t word) {
  const std::uint64_t offset = word * 8;
  if (chip == 1 && offset < BOOT_LOADER_BYTES) {
    if (offset % 16 == 0) {
      std::uint64_t tag = 0;
      std::memcpy(&tag, BOOT_ROW_TAG, 8);  // the host is little-endian, as the device
      return tag;
    }
    return offset - 8;  // the row's offset
  }
  return Mix((std::uint64_t{chip} << 56) ^ word);
}

// A REG_TYPE_MULTI_TEXT value as regedit writes it: hex(7) bytes of UTF-16LE, wrapped with "\".
std::string MultiStringLine(std::string_view name, const std::vector<std::string>& strings) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& s : strings) {
    for (char16_t c : Widen(s)) {
      bytes.push_back(static_cast<std::uint8_t>(c));
      bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
  }
  bytes.push_back(0);
  bytes.push_back(0);
  std::string line = RegeditString(name) + "=hex(7):";
  std::size_t column = line.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      line += ',';
      ++column;
      if (column > 76) {
        line += "\\\n  ";
        column = 2;
      }
    }
    line += HEX_DIGITS[bytes[i] >> 4];
    line += HEX_DIGITS[bytes[i] & 15];
    column += 2;
  }
  return line + "\n";
}

// A stand-in module or program: a recognisable header and padding, never empty.
std::vector<std::uint8_t> FakeModule(std::string_view name) {
  std::vector<std::uint8_t> bytes(2048, 0);
  const std::string header = "MZ simulated device module " + std::string(name);
  std::memcpy(bytes.data(), header.data(), header.size());
  return bytes;
}

std::string Errno(const fs::path& file) { return file.string() + ": " + std::strerror(errno); }

bool Stopped(const InitOptions& options) { return options.stop != nullptr && *options.stop != 0; }

Unexpected StoppedLine() {
  return Unexpected("a signal stopped the making of the device before it was whole");
}

// A whole chip in large pieces: a 16 MiB chip takes a few milliseconds, and its sync a few tens.
// A new file in the new folder, made by this open alone.
Expected<void> WriteChip(const fs::path& file, std::uint32_t chip, std::uint64_t size,
                         const InitOptions& options) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Unexpected("cannot create " + Errno(file));
  constexpr std::size_t PIECE = 1 << 20;
  std::vector<std::uint8_t> buffer(PIECE);
  for (std::uint64_t offset = 0; offset < size;) {
    if (Stopped(options)) {
      ::close(fd);
      return StoppedLine();
    }
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, size - offset));
    for (std::size_t i = 0; i < count; i += 8) {
      const std::uint64_t word = InitialWord(chip, (offset + i) / 8);
      std::memcpy(buffer.data() + i, &word, std::min<std::size_t>(8, count - i));
    }
    if (!WriteAll(fd, buffer.data(), count)) {
      const std::string why = "cannot write " + Errno(file);
      ::close(fd);
      return Unexpected(why);
    }
    offset += count;
  }
  // On the disk before the folder is moved into place, as every other part of it: a device
  // whose chips a host crash could lose never existed.
  if (::fdatasync(fd) != 0) {
    const std::string why = "cannot write " + Errno(file);
    ::close(fd);
    return Unexpected(why);
  }
  if (::close(fd) != 0 && errno != EINTR) return Unexpected("cannot write " + Errno(file));
  return {};
}

std::string NotEmpty(const fs::path& dir) {
  return dir.string() + ": exists and is not empty; a new device needs a new or empty folder";
}

// Moves the parts of the device built in from into the empty folder to, the state last; on a
// failure the parts moved go back, and to is empty again.
Expected<void> MoveParts(const fs::path& from, const fs::path& to) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
    if (entry.path().filename() != "state") names.push_back(entry.path().filename());
  }
  if (ec) return Unexpected("cannot list " + from.string() + ": " + ec.message());
  names.emplace_back("state");
  for (std::size_t moved = 0; moved < names.size(); ++moved) {
    // RENAME_NOREPLACE: a part that appeared in the meantime is not overwritten.
    if (::renameat2(AT_FDCWD, (from / names[moved]).c_str(), AT_FDCWD, (to / names[moved]).c_str(),
                    RENAME_NOREPLACE) != 0) {
      const std::string why = errno == EEXIST ? NotEmpty(to)
                                              : "cannot move " + names[moved] + " into " +
                                                    to.string() + ": " + std::strerror(errno);
      while (moved-- > 0) {
        ::rename((to / names[moved]).c_str(), (from / names[moved]).c_str());
      }
      return Unexpected(why);
    }
  }
  return {};
}

// Syncs folder and, when firstMade (a folder made for the device) is given, each folder from
// folder's parent up to the one that holds firstMade: their new entries on the disk.
Expected<void> SyncFolders(const fs::path& folder, const fs::path& firstMade) {
  fs::path p = folder;
  for (;;) {
    const int fd = ::open(p.empty() ? "." : p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && (::fsync(fd) == 0 || errno == EINVAL);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!synced)
      return Unexpected("cannot sync the folder " + p.string() + ": " + std::strerror(error));
    if (firstMade.empty() || p == firstMade.parent_path() || !p.has_parent_path() ||
        p.parent_path() == p) {
      return {};
    }
    p = p.parent_path();
  }
}

// The parts of a new device, in dir (an empty folder); names the part that failed.
Expected<void> BuildDevice(const fs::path& dir, const InitOptions& options) {
  const NorGeometry& g = options.geometry;
  std::error_code ec;
  if (Stopped(options)) return StoppedLine();
  if (auto written = ReplaceHostFile(dir / "registry.reg", DefaultRegistryText(options.legacy));
      !written) {
    return written;
  }

  const fs::path files = dir / "files";
  if (!fs::create_directory(files, ec) || ec) {
    return Unexpected("cannot make " + files.string() + ": " + ec.message());
  }
  SimFileSystem fileSystem(files);
  std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> contents;
  contents.emplace_back(u"\\Windows\\reboot.exe", FakeModule("reboot.exe"));
  if (!options.legacy) contents.emplace_back(u"\\Windows\\fsdcs.dll", FakeModule("fsdcs.dll"));
  for (const BuiltInDriver& driver : BUILT_IN_DRIVERS) {
    contents.emplace_back(u"\\Windows\\" + Widen(driver.dll), FakeModule(driver.dll));
  }
  for (const OldFile& file : OLD_SETTINGS) contents.emplace_back(file.path, Utf16Le(file.text));
  contents.emplace_back(u"\\NANDFlash\\hmi\\panel.exe", FakeModule("panel.exe"));
  for (const char16_t* folder : {u"\\Windows", u"\\NANDFlash", u"\\NANDFlash\\hmi"}) {
    if (!fileSystem.MakeFolder(folder)) {
      return Unexpected("cannot make the folder " + Utf16ToUtf8(folder) + " in " + files.string());
    }
  }
  for (const auto& [path, bytes] : contents) {
    if (!fileSystem.WriteFile(path, bytes)) {
      return Unexpected("cannot write the file " + Utf16ToUtf8(path) + " in " + files.string());
    }
  }
  if (auto synced = fileSystem.SyncChanges(); !synced) {
    return Unexpected(synced.error() + " (in " + files.string() + ")");
  }

  for (std::uint32_t chip = 1; chip <= 2; ++chip) {
    const fs::path file = dir / ("nor" + std::to_string(chip) + ".bin");
    if (auto written = WriteChip(file, chip, g.ChipBytes(), options); !written) return written;
  }

  DeviceState state;
  state.geometry = g;
  for (const BuiltInDriver& driver : BUILT_IN_DRIVERS) {
    LoadedDevice device;
    device.prefix = Widen(driver.prefix);
    device.index = driver.index;
    device.legacyName = device.prefix + Widen(std::to_string(driver.index)) + u":";
    device.keyPath = u"Drivers\\BuiltIn\\" + Widen(driver.key);
    device.handle = state.nextDeviceHandle++;
    state.bootDevices.push_back(device);
  }
  state.loadedDevices = state.bootDevices;
  if (Stopped(options)) return StoppedLine();
  return ReplaceHostFile(dir / "state", state.Serialize());
}

// Locks a temporary folder for as long as the descriptor is open: the mark that its maker is
// still at work. -1 when it is held, or gone.
int LockTempFolder(const fs::path& temp) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Removes the temporary folders in parent that an init killed before it could clean up left:
// those no live init holds locked.
void RemoveStaleTempFolders(const fs::path& parent) {
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == sizeof TEMP_PREFIX - 1 + 6 && name.starts_with(TEMP_PREFIX) &&
        it->is_directory(ec) && !it->is_symlink(ec)) {
      stale.push_back(it->path());
    }
  }
  for (const fs::path& temp : stale) {
    const int fd = LockTempFolder(temp);
    if (fd < 0) continue;
    fs::remove_all(temp, ec);  // with the lock held, so that no maker takes it back meanwhile
    ::close(fd);
  }
}

// A new temporary folder in parent, locked: its path and the lock's descriptor, or why not.
Expected<std::pair<fs::path, int>> MakeTempFolder(const fs::path& parent) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string pattern = (parent / (std::string(TEMP_PREFIX) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return Unexpected("cannot make a folder in " + parent.string() + ": " + std::strerror(errno));
    }
    const int fd = LockTempFolder(pattern);
    // Another init's sweep may take it between its making and its lock: the next one, then.
    struct stat locked {
    }, named{};
    if (fd >= 0 && ::fstat(fd, &locked) == 0 && ::lstat(pattern.c_str(), &named) == 0 &&
        locked.st_ino == named.st_ino && locked.st_dev == named.st_dev) {
      return std::pair{fs::path(pattern), fd};
    }
    if (fd >= 0) ::close(fd);
  }
  return Unexpected("cannot make a folder of its own in " + parent.string());
}

}  // namespace

std::uint8_t InitialChipByte(std::uint32_t chip, std::uint64_t offset) {
  return static_cast<std::uint8_t>(InitialWord(chip, offset / 8) >> (8 * (offset % 8)));
}

std::string DefaultRegistryText(bool legacy) {
  std::string text = "REGEDIT4\n\n";
  const auto key = [&text](std::string_view path) {
    text.append("[HKEY_LOCAL_MACHINE\\").append(path).append("]\n");
  };
  const auto sz = [&text](std::string_view name, std::string_view value) {
    text.append(RegeditString(name)).append("=").append(RegeditString(value)).append("\n");
  };
  const auto dword = [&text](std::string_view name, std::uint32_t value) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", value);
    text.append(RegeditString(name)).append("=dword:").append(digits).append("\n");
  };

  key("SYSTEM\\CurrentControlSet\\Services\\SNMP\\RFC1156Agent");
  sz("SysObjectID", "1.3.6.1.4.1.5307.11.2640");
  sz("sysContact", "");
  text += "\n";
  key("SOFTWARE\\QUENVIK");
  sz("Version", legacy ? "V1.0" : "V1.1");
  sz("ModelName", "VX-2650-CE");
  text += "\n";
  key("SOFTWARE\\QUENVIK\\STARTUP");
  sz("Launch1", "\\windows\\explorer.exe");
  sz("Launch2", "\\NANDFlash\\hmi\\panel.exe");
  sz("Launch3", "\\windows\\cmd.exe /c \\NANDFlash\\start.bat");
  text += "\n";
  // DHCP on, with the static values of an earlier setup still present.
  key("Comm\\IXP4XXETHNPE1\\Parms\\TcpIp");
  dword("EnableDHCP", 1);
  sz("IpAddress", "192.168.1.50");
  sz("Subnetmask", "255.255.255.0");
  sz("DefaultGateway", "192.168.1.1");
  sz("DNS", "192.168.1.1");
  text += "\n";
  key("Comm\\IXP4XXETHNPE2\\Parms\\TcpIp");
  dword("EnableDHCP", 0);
  sz("IpAddress", "10.0.2.15");
  sz("Subnetmask", "255.255.0.0");
  sz("DefaultGateway", "10.0.0.1");
  sz("DNS", "10.0.0.2");
  sz("WINS", "10.0.0.3");
  text += "\n";
  key("Comm\\PCI\\RTL81391\\Parms\\TcpIp");
  dword("EnableDHCP", 0);
  sz("IpAddress", "172.16.5.20");
  sz("Subnetmask", "255.255.255.0");
  sz("DefaultGateway", "172.16.5.1");
  text += MultiStringLine("DNS", {"172.16.5.2", "172.16.5.3"});
  sz("WINS", "172.16.5.4");
  text += "\n";
  for (const BuiltInDriver& driver : BUILT_IN_DRIVERS) {
    key("Drivers\\BuiltIn\\" + std::string(driver.key));
    sz("Dll", driver.dll);
    sz("Prefix", driver.prefix);
    dword("Index", driver.index);
    text += "\n";
  }
  return text;
}

Expected<void> InitDeviceFolder(const fs::path& dir, const InitOptions& options) {
  const NorGeometry& g = options.geometry;
  if (g.sectorSize == 0 || g.blockSize == 0 || g.blockCount == 0 ||
      g.blockSize % g.sectorSize != 0) {
    return Unexpected(
        "the chip geometry needs nonzero sizes, the block size a multiple of the sector size");
  }
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  // A link that loops, or a path the host will not look into: nothing to build a device for.
  if (ec && status.type() != fs::file_type::not_found) {
    return Unexpected(dir.string() + ": " + ec.message());
  }
  if (!fs::exists(status) && fs::is_symlink(fs::symlink_status(dir, ec))) {
    return Unexpected(dir.string() +
                      ": a symbolic link that leads nowhere; init makes a folder "
                      "of its own, not one where a link points");
  }
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      return Unexpected(dir.string() + ": exists and is not a folder");
    }
    if (!fs::is_empty(dir, ec) || ec) {
      return Unexpected(NotEmpty(dir));
    }
  }
  // Built whole under a temporary name beside dir and renamed into place, so that a refusal
  // leaves nothing behind: not a part of a device, nor the parent folders made for it.
  fs::path target = dir.has_filename() ? dir : dir.parent_path();
  if (target.filename() == "." || target.filename() == "..") {
    target = fs::absolute(target, ec).lexically_normal().parent_path();
  }
  // Refused whole rather than made with files the host cannot name.
  if (const std::size_t longest = (target / DEEPEST_PART).string().size(); longest >= PATH_MAX) {
    return Unexpected(target.string() + ": too long a path for a device folder: its file " +
                      DEEPEST_PART + " would take " + std::to_string(longest) +
                      " characters, and the host names at most " + std::to_string(PATH_MAX - 1));
  }
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path firstMade;  // the outermost parent folder made here, removed again on a refusal
  for (fs::path p = parent; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) firstMade = p;
  if (!firstMade.empty() && (!fs::create_directories(parent, ec) || ec)) {
    const std::string why = "cannot make " + parent.string() + ": " + ec.message();
    fs::remove_all(firstMade, ec);
    return Unexpected(why);
  }
  if (firstMade.empty()) RemoveStaleTempFolders(parent);
  const Expected<std::pair<fs::path, int>> made = MakeTempFolder(parent);
  if (!made) {
    if (!firstMade.empty()) fs::remove_all(firstMade, ec);
    return Unexpected(made.error());
  }
  const fs::path temp = made->first;
  struct TempLock {
    int fd;
    ~TempLock() { ::close(fd); }
  } tempLock{made->second};
  Expected<void> built = BuildDevice(temp, options);
  // Locked before it is in place, so that it arrives as a run's folder does: in use until init
  // has let go of it. A second init of the same folder meets it in place and is refused.
  std::optional<FolderLock> lock;
  if (built) {
    Expected<FolderLock> taken = FolderLock::Take(temp, FolderLock::Mode::Exclusive);
    if (taken) {
      lock.emplace(std::move(*taken));
    } else {
      built = Unexpected(taken.error());
    }
  }
  // The last moment to stop: once in place, the device is whole, and init is done.
  if (built && Stopped(options)) built = StoppedLine();
  if (built && fs::exists(status)) {
    // An empty folder that is there keeps its identity (a shell may stand in it): the parts move
    // in one by one, the state last, for without it the folder is no device.
    built = MoveParts(temp, target);
    if (built) fs::remove(temp, ec);
  } else if (built) {
    // mkdtemp makes the folder for its owner alone; a device folder is made as any other.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(temp.c_str(), 0777 & ~mask) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
      built = Unexpected(errno == ENOTEMPTY || errno == EEXIST
                             ? NotEmpty(target)
                             : "cannot make " + target.string() + ": " + std::strerror(errno));
    }
  }
  // The move on the disk before init says the device is made: the folder that now holds it
  // (and those made for it, up to one that was there).
  if (built) built = SyncFolders(fs::exists(status) ? target : parent, firstMade);
  if (!built) {
    fs::remove_all(temp, ec);
    if (!firstMade.empty()) fs::remove_all(firstMade, ec);
  }
  return built;
}

}  // namespace fw::sim
