// Broken device folders and console bytes handed to the runner: refused cleanly or run as meant.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/device_folder.h"
#include "platform/sim/registry.h"
#include "platform/text.h"
#include "tests/support/test_device.h"
#include "tests/support/test_payload.h"
#include "tools/flash_map.h"
#include "tools/options.h"
#include "tools/runner.h"

namespace fw::test {
namespace {

namespace fs = std::filesystem;
using tools::STATUS_RUNNER_ERROR;

// 0x50000 is 327680 bytes, five blocks at the block_size=65536 that a new device's state file
// holds.
constexpr std::uint32_t IMAGE_BYTES = 0x50000;  // four blocks on flash 1 and one on flash 2

// A file that cannot be opened reads as an empty string, so callers cannot tell a missing file
// from an empty one by the result alone.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces the whole file. The ASSERT returns from this helper only: a caller goes on after a
// failed write, with the failure recorded for the test.
void WriteBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The flush forces buffered bytes out while the stream can still be asked about them; a failure
  // in the destructor's own flush would go unnoticed.
  ASSERT_TRUE(out.flush()) << "cannot write " << file;
}

// Every entry below a folder: a file's bytes, a folder or a link marked as such.
using Snapshot = std::map<std::string, std::string>;

// Snapshots are compared by Changed, so what they leave out, such as permissions and times, does
// not count as a change. A folder that is missing gives an empty snapshot, which equals another
// empty one.
Snapshot Take(const fs::path& dir) {
  Snapshot snapshot;
  std::error_code ec;
  const fs::file_status top = fs::symlink_status(dir, ec);
  if (!fs::exists(top)) return snapshot;
  // AFileInsteadOfTheFolder puts a plain file where the device should be; it is kept under the
  // single name "." so that a run that altered or removed it would still show.
  if (!fs::is_directory(top)) {
    snapshot["."] = "file:" + ReadBytes(dir);
    return snapshot;
  }
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Names are relative to the folder, such as "files/NANDFlash/lan1", which is the form the
    // tests look up and expect in lists of changes.
    const std::string name = fs::relative(it->path(), dir).string();
    // The status of the entry itself, not of a link's target: a dangling link is recorded by where
    // it points and is not read as an empty file.
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      snapshot[name] = "link:" + fs::read_symlink(it->path(), ec).string();
    } else if (fs::is_directory(status)) {
      snapshot[name] = "folder";
    } else {
      // The prefix keeps kinds apart: a file whose bytes are "folder" is stored as "file:folder"
      // and never equals a real folder. FileText and ExpectSameRegistry rely on this exact prefix.
      snapshot[name] = "file:" + ReadBytes(it->path());
    }
  }
  return snapshot;
}

// The entries that differ, by name.
std::set<std::string> Changed(const Snapshot& before, const Snapshot& after) {
  std::set<std::string> names;
  // The first pass finds entries that were removed or altered; new ones are absent from before and
  // need the second pass.
  for (const auto& [name, content] : before) {
    const auto it = after.find(name);
    if (it == after.end() || it->second != content) names.insert(name);
  }
  for (const auto& [name, content] : after) {
    if (!before.contains(name)) names.insert(name);
  }
  return names;
}

// The set is sorted, so the same changes give the same text whatever order they were found in.
// Tests therefore spell their expected lists in that order, as in "nor1.bin, nor2.bin, state".
std::string Names(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out.empty() ? "nothing" : out;
}

// What a run changed besides registry.reg, which a run saves in its own layout.
std::string ChangedBesidesRegistry(const Snapshot& before, const Snapshot& after) {
  std::set<std::string> names = Changed(before, after);
  // Erasing a name that is not in the set does nothing, so this also holds for a run that left the
  // registry file alone. Its content is compared by ExpectSameRegistry instead.
  names.erase("registry.reg");
  return Names(names);
}

// registry.reg holds the same keys and values.
void ExpectSameRegistry(const Snapshot& before, const Snapshot& after) {
  const auto text = [](const Snapshot& s) {
    const auto it = s.find("registry.reg");
    // Drops the five characters of "file:" that Take put in front. A snapshot without the file
    // gives empty text, left for Load to judge.
    return it == s.end() ? std::string() : it->second.substr(5);
  };
  std::string error;
  const auto was = sim::SimRegistry::Load(text(before), &error);
  ASSERT_TRUE(was) << error;
  const auto is = sim::SimRegistry::Load(text(after), &error);
  ASSERT_TRUE(is) << error;
  // Both sides are loaded and then saved by the same code, so differences of layout in the two
  // files fall away and only what was loaded is compared.
  EXPECT_EQ(is->Save(), was->Save());
}

// True when bytes are well-formed UTF-8.
bool ValidUtf8(std::string_view bytes) {
  // Bytes that do not survive the trip to UTF-16 and back are not well-formed. The second test
  // also turns down U+FFFD itself, so a replacement character in a message counts as a failure.
  return Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes &&
         Utf8ToUtf16(bytes).find(u'\xFFFD') == std::u16string::npos;
}

// One message line of the runner's own: its prefix, one line feed at the end, nothing that
// moves a terminal's cursor or starts an escape, and text a terminal can show.
void ExpectOneMessageLine(const std::string& err) {
  // Must come first: on an empty string size() - 1 wraps to npos, which is also what find returns,
  // and the line feed check below would pass.
  ASSERT_FALSE(err.empty());
  // Searching backwards from position 0 can only match at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(err.rfind("fwupdate-sim: ", 0), 0u) << err;
  // The first line feed being the last byte means there is exactly one, at the end.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  // Stops one short of the end, because the last byte is the line feed that is allowed.
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be -61 and count as below 0x20.
    const auto c = static_cast<unsigned char>(err[i]);
    EXPECT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << int{c} << " at " << i << ": " << err;
  }
  EXPECT_TRUE(ValidUtf8(err)) << err;
}

struct RunResult {
  // Stays -1 until RunCommand has returned its status.
  int status = -1;
  std::string out;  // the updater's console
  std::string err;  // the runner's own lines
};

// A work folder with a small device in work/device, and the runner on it with real standard
// input and output (redirected to files beside the device).
class RunnerTest : public ::testing::Test {
 protected:
  // The store is made from the payload, so payload_ has to be declared before store_: members are
  // built in the order of their declaration.
  RunnerTest() : payload_(TestPayload::Make(IMAGE_BYTES)), store_(payload_.Store()) {
    // mkdtemp writes the chosen letters over the X's in place, which is why the pattern is a
    // string that can be changed and is then used as the path.
    std::string pattern = (fs::temp_directory_path() / "fw-bad-input-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    work_ = pattern;
    // Only names the folder. MakeDevice fills it, and a test may point device_ elsewhere or leave
    // the folder out altogether.
    device_ = work_ / "device";
  }
  ~RunnerTest() override {
    // The error code forms are used because a destructor must not throw, and device_ may well be
    // gone by now. Owner rights are added first, since a folder that cannot be entered cannot be
    // emptied.
    std::error_code ec;
    fs::permissions(device_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(work_, ec);
  }

  // Call this before Run in tests that need a device. A failed ASSERT here returns to the test and
  // does not end it.
  void MakeDevice() {
    sim::InitOptions init;
    init.geometry = SMALL_CHIPS;
    std::string error;
    ASSERT_TRUE(sim::InitDeviceFolder(device_, init, &error)) << error;
  }

  // Calls the runner inside the test process, so descriptors 0 and 1 are swapped for files and put
  // back afterwards. The runner's own messages arrive through the err stream, while what is
  // written to descriptor 1 lands in result.out. Nothing between the swap and the restore may
  // return early, or the rest of the test program would keep writing to the file.
  RunResult Run(std::string_view input, std::string argumentText = {}, std::string trace = {}) {
    tools::Options options;
    options.command = tools::Command::Run;
    options.dir = device_.string();
    options.noWait = true;
    options.argumentText = std::move(argumentText);
    options.traceFile = std::move(trace);
    // Both files lie beside the device folder, not in it, so they do not turn up in its snapshots.
    const fs::path inFile = work_ / "stdin";
    const fs::path outFile = work_ / "stdout";
    WriteBytes(inFile, input);

    RunResult result;
    // Text the test program still has buffered must go out now; flushed after the swap, it would
    // end up in the run's transcript.
    std::fflush(stdout);
    // Second handles on the real input and output; without them there would be no way back once
    // dup2 has replaced 0 and 1.
    const int savedIn = ::dup(STDIN_FILENO);
    const int savedOut = ::dup(STDOUT_FILENO);
    // A regular file reports end of input after its last byte, which the cases with input that
    // ends early depend on.
    const int in = ::open(inFile.c_str(), O_RDONLY | O_CLOEXEC);
    // O_TRUNC lets a test call Run several times without the output of one run showing up in the
    // next. The copies that dup2 makes on 0 and 1 do not carry O_CLOEXEC.
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Going on with a bad descriptor could leave the run reading and writing the test program's
    // own input and output.
    if (savedIn < 0 || savedOut < 0 || in < 0 || out < 0) std::abort();
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::close(in);
    ::close(out);
    std::ostringstream err;
    result.status = tools::RunCommand(options, store_, err);
    ::dup2(savedIn, STDIN_FILENO);
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedIn);
    ::close(savedOut);
    // Read only after the run has ended and its descriptors are restored, so this is the complete
    // transcript.
    result.out = ReadBytes(outFile);
    result.err = err.str();
    return result;
  }

  // The chips hold the payload's image where the updater puts it.
  void ExpectImageOnChips() {
    // The view below gets these bytes as a pointer and a length, so both strings have to live
    // until CheckImage has returned.
    const std::string chip1 = ReadBytes(device_ / "nor1.bin");
    const std::string chip2 = ReadBytes(device_ / "nor2.bin");
    tools::FlashView view;
    view.chip1 = {reinterpret_cast<const std::uint8_t*>(chip1.data()), chip1.size()};
    view.chip2 = {reinterpret_cast<const std::uint8_t*>(chip2.data()), chip2.size()};
    view.sectorSize = SMALL_CHIPS.sectorSize;
    view.blockSize = SMALL_CHIPS.blockSize;
    view.image = payload_.image;
    // On failure the check names the chip and offset, which the message below passes on.
    const tools::ImageCheck check = tools::CheckImage(view);
    EXPECT_TRUE(check.verified) << "chip " << check.chip << " offset " << check.offset;
  }

  TestPayload payload_;
  MemoryPayloadStore store_;
  fs::path work_;
  fs::path device_;
};

// --- registry.reg that does not load ---

struct RegistryCase {
  const char* name;
  std::size_t after;      // the bad lines go after this line of the new registry (1: header)
  std::string lines;      // the bad lines, each ended by "\n"
  // 0 means the first inserted line, for cases appended at the end, where the number depends on
  // how long the new registry is.
  std::size_t faultLine;  // the line the message names
  std::string what;       // a part of the message after "line N: "
  bool crlf = false;      // the whole file with CR LF line ends
};
// GoogleTest finds this by argument type and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const RegistryCase& c, std::ostream* out) { *out << c.name; }

// Line 4 of the new registry is "SysObjectID" in the SNMP agent's key.
const RegistryCase REGISTRY_CASES[] = {
    {"BadDwordDigits", 4, "\"Bad\"=dword:0000zz01\n", 5, "bad dword \"0000zz01\""},
    {"DwordTooLong", 4, "\"Bad\"=dword:123456789\n", 5, "bad dword \"123456789\""},
    {"DwordEmpty", 4, "\"Bad\"=dword:\n", 5, "bad dword \"\""},
    {"BadHexByte", 4, "\"Bad\"=hex:01,0g,02\n", 5, "bad hex byte \"0g\""},
    {"HexByteTooLong", 4, "\"Bad\"=hex:100\n", 5, "bad hex byte \"100\""},
    {"TwoCommasInARow", 4, "\"Bad\"=hex:01,,02\n", 5, "bad hex byte \"\""},
    {"BadHexByteOnAContinuedLine", 4, "\"Bad\"=hex:01,02,\\\n  03,zz\n", 6, "bad hex byte \"zz\""},
    {"HexWithoutType", 4, "\"Bad\"=hex():00\n", 5, "bad value type"},
    {"HexTypeNotClosed", 4, "\"Bad\"=hex(7:00\n", 5, "bad value type"},
    {"HexWithoutColon", 4, "\"Bad\"=hex 01\n", 5, "missing \":\" after hex"},
    {"MissingEquals", 4, "\"Bad\" \"text\"\n", 5, "missing \"=\""},
    {"UnquotedName", 4, "Bad=\"text\"\n", 5, "expected a [key] line"},
    {"UnterminatedString", 4, "\"Bad\"=\"text\n", 5, "unterminated string"},
    {"UnterminatedName", 4, "\"Bad\n", 5, "unterminated string"},
    {"SingleBackslashInText", 4, "\"Bad\"=\"C:\\temp\"\n", 5, "unknown escape \"\\t\""},
    {"TextAfterTheValue", 4, "\"Bad\"=\"a\" \"b\"\n", 5, "unexpected text"},
    {"UnknownData", 4, "\"Bad\"=42\n", 5, "unknown value data \"42\""},
    {"KeyWithoutBracket", 4, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\n", 5, "closing \"]\""},
    {"ValueBeforeAnyKey", 1, "\"Bad\"=\"text\"\n", 2, "value before any key line"},
    {"KeyOutsideTheMachine", 4, "[HKEY_CURRENT_USER\\Software]\n", 5,
     "key \"HKEY_CURRENT_USER\\Softwa...\" is outside HKEY_LOCAL_MACHINE"},
    {"KeyNamePrefixedLikeTheMachine", 4, "[HKEY_LOCAL_MACHINEX\\Software]\n", 5,
     "is outside HKEY_LOCAL_MACHINE"},
    {"EmptyKeyName", 4, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\\Other]\n", 5, "empty key name"},
    {"FaultWithCrLfLineEnds", 4, "\"Bad\"=dword:xyz\n", 5, "bad dword \"xyz\"", true},
    {"FaultOnTheLastLineWithoutLineFeed", 1000, "\"Bad\"=dword:xyz", 0, "bad dword \"xyz\""},
    // A fault quoted back must not put a carriage return or an escape on the user's terminal.
    {"CarriageReturnInsideTheFault", 4, "\"Bad\"=dword:12\r34\n", 5, "bad dword"},
    {"EscapeInsideTheFault", 4, "\"Bad\"=dword:\x1b[2J\n", 5, "bad dword"},
    {"InvalidUtf8InsideTheFault", 4, "\"Bad\"=dword:\xFF\xFE\n", 5, "bad dword"},
    // A long fault is cut for the message, never inside a character.
    {"LongFaultCutBeforeACharacter", 4, "\"Bad\"=dword:" + std::string(23, 'x') + "\xC3\xA9xx\n", 5,
     "bad dword \"" + std::string(23, 'x') + "...\""},
};

// The new registry with lines inserted after line `after` (past the end: appended); the number
// of the first inserted line.
std::pair<std::string, std::size_t> Broken(const RegistryCase& c) {
  // The text must end with a line feed: if the last line had none, find would give npos, end + 1
  // would wrap to 0 and the loop would start over.
  const std::string text = sim::DefaultRegistryText(false);
  std::string out;
  std::size_t line = 0;
  std::size_t pos = 0;
  std::size_t inserted = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    out += text.substr(pos, end + 1 - pos);
    pos = end + 1;
    if (++line == c.after) {
      out += c.lines;
      inserted = line + 1;
    }
  }
  // The loop never reached the wanted line, so the text goes at the very end; without a final "\n"
  // in it, the file ends in the middle of a line.
  if (inserted == 0) {
    out += c.lines;
    inserted = line + 1;
  }
  // Done last so that the inserted lines get CR LF as well. The count of lines, and so the
  // expected number, stays the same.
  if (c.crlf) {
    std::string crlf;
    for (char ch : out) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    out = crlf;
  }
  return {out, inserted};
}

class BrokenRegistry : public RunnerTest, public ::testing::WithParamInterface<RegistryCase> {};

// The run has to stop while loading the registry: the updater prints nothing, one message names
// the place, and the folder is left as it was found, bad file included.
TEST_P(BrokenRegistry, RefusesTheDeviceNamingTheFileAndTheLine) {
  const RegistryCase& c = GetParam();
  MakeDevice();
  const auto [text, first] = Broken(c);
  WriteBytes(device_ / "registry.reg", text);
  const std::size_t faultLine = c.faultLine != 0 ? c.faultLine : first;
  // Taken after the damage, so the comparison at the end shows only what the run did.
  const Snapshot before = Take(device_);

  // Holds answers for the confirmation and the three closing questions. Had the updater been
  // started after all, it would not lack input, and its output and writes would show.
  const RunResult run = Run("y\nYYY", "-s");

  EXPECT_EQ(run.status, STATUS_RUNNER_ERROR);
  EXPECT_EQ(run.out, "");
  ExpectOneMessageLine(run.err);
  const std::string place =
      (device_ / "registry.reg").string() + " line " + std::to_string(faultLine) + ": ";
  EXPECT_EQ(run.err.find("fwupdate-sim: " + place), 0u) << run.err;
  // The search begins place.size() bytes in, beyond the folder's path, so words in that path
  // cannot satisfy it.
  EXPECT_NE(run.err.find(c.what, place.size()), std::string::npos)
      << run.err << "\nwanted: " << c.what;
  EXPECT_EQ(Names(Changed(before, Take(device_))), "nothing");
}

// GoogleTest wants these names unique and made of letters and digits, which is the rule for the
// name field of a new case.
INSTANTIATE_TEST_SUITE_P(Catalogue, BrokenRegistry, ::testing::ValuesIn(REGISTRY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A folder that is not a usable device ---

struct FolderCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything; they work on
  // the folder they are given.
  void (*damage)(const fs::path& dir);
  std::string part;  // the part the message names, relative to the folder ("" the folder)
  std::string what;  // a part of the message
};
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

void Remove(const fs::path& p) { fs::remove_all(p); }
// The old entry goes first because create_directory does not replace a file. The file inside makes
// the folder non-empty, so a run that touched its content would show in the snapshot.
void FolderInPlace(const fs::path& p) {
  fs::remove_all(p);
  fs::create_directory(p);
  WriteBytes(p / "inside", "x");
}
// Clearing first matters when p is a folder, which cannot be opened as an output file.
void FileInPlace(const fs::path& p) {
  fs::remove_all(p);
  WriteBytes(p, "not a folder\n");
}
// Adds in signed arithmetic so that a negative delta shortens the file: a chip of 1048576 bytes
// with -1 becomes 1048575, the size the message must quote.
void Resize(const fs::path& p, std::intmax_t delta) {
  fs::resize_file(
      p, static_cast<std::uintmax_t>(static_cast<std::intmax_t>(fs::file_size(p)) + delta));
}
// Changes the first match only; the new text may be of another length. If the line is not there,
// the ASSERT leaves the file untouched and records the failure, so a changed state format does not
// quietly turn a case into a run on a sound device.
void ReplaceStateLine(const fs::path& dir, std::string_view from, std::string_view to) {
  std::string text = ReadBytes(dir / "state");
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << "no " << from << " in the state file";
  WriteBytes(dir / "state", text.replace(at, from.size(), to));
}

// The sizes follow from the geometry in the state file: 16 blocks of 65536 bytes make the 1048576
// of a new chip file, and block_count=128 asks for 8388608. In that last case both chips are too
// small, and nor1.bin is the one expected in the message.
const FolderCase FOLDER_CASES[] = {
    {"NoFolder", [](const fs::path& d) { Remove(d); }, "", "no device folder here"},
    {"AFileInsteadOfTheFolder", [](const fs::path& d) { FileInPlace(d); }, "",
     "no device folder here"},
    {"EmptyFolder",
     [](const fs::path& d) {
       Remove(d);
       // The folder exists but holds nothing, which tells this case from NoFolder: the message has
       // to name registry.reg, not the folder.
       fs::create_directory(d);
     },
     "registry.reg", "missing or unreadable"},
    {"NoRegistry", [](const fs::path& d) { Remove(d / "registry.reg"); }, "registry.reg",
     "missing or unreadable"},
    {"RegistryIsAFolder", [](const fs::path& d) { FolderInPlace(d / "registry.reg"); },
     "registry.reg", "missing or unreadable"},
    {"RegistryEmpty", [](const fs::path& d) { WriteBytes(d / "registry.reg", ""); }, "registry.reg",
     "line 1: expected the header"},
    {"NoState", [](const fs::path& d) { Remove(d / "state"); }, "state", "missing or unreadable"},
    {"StateIsAFolder", [](const fs::path& d) { FolderInPlace(d / "state"); }, "state",
     "missing or unreadable"},
    {"StateMalformed",
     [](const fs::path& d) { WriteBytes(d / "state", ReadBytes(d / "state") + "garbage\n"); },
     "state", "expected key=value"},
    {"StateWithAnEscapeInAKey",
     [](const fs::path& d) { WriteBytes(d / "state", ReadBytes(d / "state") + "\x1b[2J=1\n"); },
     "state", "unknown key '\\x1b[2J'"},
    {"StateGeometryZero",
     [](const fs::path& d) { ReplaceStateLine(d, "block_count=16", "block_count=0"); }, "state",
     "block_count must not be 0"},
    {"StateSectorNotDividingTheBlock",
     [](const fs::path& d) { ReplaceStateLine(d, "sector_size=512", "sector_size=1000"); }, "state",
     "not a multiple of sector_size"},
    {"NoFilesFolder", [](const fs::path& d) { Remove(d / "files"); }, "files",
     "file system folder is missing"},
    {"FilesIsAFile", [](const fs::path& d) { FileInPlace(d / "files"); }, "files", "not a folder"},
    {"NoChip1", [](const fs::path& d) { Remove(d / "nor1.bin"); }, "nor1.bin", "missing"},
    {"NoChip2", [](const fs::path& d) { Remove(d / "nor2.bin"); }, "nor2.bin", "missing"},
    {"Chip1IsAFolder", [](const fs::path& d) { FolderInPlace(d / "nor1.bin"); }, "nor1.bin",
     "not a regular file"},
    {"Chip2IsADanglingLink",
     [](const fs::path& d) {
       Remove(d / "nor2.bin");
       // The target is not created, so the link itself is there while anything that follows it
       // finds no file.
       fs::create_symlink(d / "gone.bin", d / "nor2.bin");
     },
     "nor2.bin", "missing"},
    {"Chip1OneByteShort", [](const fs::path& d) { Resize(d / "nor1.bin", -1); }, "nor1.bin",
     "1048575 bytes, but the geometry"},
    {"Chip2OneByteLong", [](const fs::path& d) { Resize(d / "nor2.bin", 1); }, "nor2.bin",
     "1048577 bytes, but the geometry"},
    {"Chip2Empty", [](const fs::path& d) { fs::resize_file(d / "nor2.bin", 0); }, "nor2.bin",
     "0 bytes, but the geometry"},
    {"ChipsOfAnotherGeometry",
     [](const fs::path& d) { ReplaceStateLine(d, "block_count=16", "block_count=128"); },
     "nor1.bin", "needs 8388608"},
};

class UnusableFolder : public RunnerTest, public ::testing::WithParamInterface<FolderCase> {};

// Damages a new device, then expects the message to begin with the path of the damaged part, the
// updater not to have printed anything, and the folder to stay as the damage left it.
TEST_P(UnusableFolder, IsRefusedWithOneLineNamingThePart) {
  const FolderCase& c = GetParam();
  MakeDevice();
  c.damage(device_);
  const Snapshot before = Take(device_);

  const RunResult run = Run("y\nYYY", "-s");

  EXPECT_EQ(run.status, STATUS_RUNNER_ERROR);
  EXPECT_EQ(run.out, "");
  ExpectOneMessageLine(run.err);
  // The empty part needs its own branch: device_ / "" would add a slash at the end, and the
  // message would not match.
  const std::string part = c.part.empty() ? device_.string() : (device_ / c.part).string();
  EXPECT_EQ(run.err.find("fwupdate-sim: " + part), 0u) << run.err;
  EXPECT_NE(run.err.find(c.what), std::string::npos) << run.err << "\nwanted: " << c.what;
  EXPECT_EQ(Names(Changed(before, Take(device_))), "nothing");
}

INSTANTIATE_TEST_SUITE_P(Catalogue, UnusableFolder, ::testing::ValuesIn(FOLDER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// chmod 000 stops no read for root; the folder-in-place cases above stand in for it there.
TEST_F(RunnerTest, UnreadablePartsAreRefused) {
  // The effective user decides whether file permissions are enforced.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not stop reads";
  for (const char* part : {"registry.reg", "state", "nor1.bin", "nor2.bin"}) {
    SCOPED_TRACE(part);
    std::error_code ec;
    // Each round starts from a new device, so a part damaged in one round cannot influence the
    // next.
    fs::remove_all(device_, ec);
    MakeDevice();
    // Taken while the part can still be read; afterwards ReadBytes would give an empty string for
    // it.
    const Snapshot before = Take(device_);
    fs::permissions(device_ / part, fs::perms::none);
    const RunResult run = Run("", "-s");
    EXPECT_EQ(run.status, STATUS_RUNNER_ERROR);
    ExpectOneMessageLine(run.err);
    EXPECT_NE(run.err.find((device_ / part).string()), std::string::npos) << run.err;
    // Has to precede the second snapshot, which reads the part again. The checks above do not
    // leave the loop body when they fail, so the rights come back in that case too.
    fs::permissions(device_ / part, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Names(Changed(before, Take(device_))), "nothing");
  }
}

// A folder name is shown as given, its line feed escaped: the message stays one line.
TEST_F(RunnerTest, FolderNameWithALineBreakStaysOnOneLine) {
  // No device is made under this name, so the run stops at the missing folder and has to quote it.
  // The byte 0xFF is not UTF-8 and the line feed would split the message: both must appear as
  // escapes.
  device_ = work_ / "two\nlines\xFF";
  const RunResult run = Run("", "-s");
  EXPECT_EQ(run.status, STATUS_RUNNER_ERROR);
  ExpectOneMessageLine(run.err);
  EXPECT_NE(run.err.find("two\\x0alines\\xff: no device folder here"), std::string::npos)
      << run.err;
}

TEST_F(RunnerTest, UnwritableTraceFileIsRefusedBeforeTheDeviceIsOpened) {
  MakeDevice();
  const Snapshot before = Take(device_);
  // Two ways a trace cannot be written: the path is a folder, or its parent does not exist.
  for (const fs::path& trace : {work_, work_ / "no-such-folder" / "trace"}) {
    const RunResult run = Run("", "-s", trace.string());
    EXPECT_EQ(run.status, STATUS_RUNNER_ERROR);
    EXPECT_EQ(run.out, "");
    ExpectOneMessageLine(run.err);
    EXPECT_NE(run.err.find("cannot write the trace file " + trace.string()), std::string::npos)
        << run.err;
  }
  // One comparison covers both runs, as neither may touch the device.
  EXPECT_EQ(Names(Changed(before, Take(device_))), "nothing");
}

// The settings writes fail as on a device whose NAND mount point is a file; nothing else is hurt.
TEST_F(RunnerTest, NandFlashThatIsAFileLetsTheRunGoOn) {
  MakeDevice();
  // The folder's lan1 to lan3 and autolaunch go with it, so there is nowhere for the settings to
  // be saved.
  FileInPlace(device_ / "files" / "NANDFlash");
  const Snapshot before = Take(device_);

  // With "-s" the run gets to the closing questions without any input; there the end of input
  // stands for Y, Y and N, as the transcript below shows.
  const RunResult run = Run("", "-s");

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("LAN3 Interface Configuration:\n"), std::string::npos);
  const std::string closing =
      "Do you want to keep the current network settings on the next boot (Y/N)?Y\n"
      "Do you want to keep the current automatic launch settings.(Y/N)?Y\n"
      "Reboot now? (Y/N)N\n";
  // The min keeps the start from wrapping below zero when the output is shorter than the closing
  // text; the comparison then fails with the whole output shown.
  EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), closing.size())), closing);
  const Snapshot after = Take(device_);
  EXPECT_EQ(ChangedBesidesRegistry(before, after), "nor1.bin, nor2.bin, state");
  // The file in place of the folder must survive the failed writes byte for byte.
  EXPECT_EQ(after.at("files/NANDFlash"), "file:not a folder\n");
  ExpectSameRegistry(before, after);
  ExpectImageOnChips();
}

// Chips that end inside flash 1's reserved area: the updater writes nowhere it must not, tells
// that the image did not get through, and the run ends without the closing questions.
TEST_F(RunnerTest, ChipsSmallerThanTheReservedAreaKeepFlash1Whole) {
  MakeDevice();
  // 16 blocks of 4096 bytes are 65536, or 0x10000, so both chip files are cut to that size below.
  // Otherwise the device would be refused for its chip sizes before the updater ran.
  ReplaceStateLine(device_, "block_size=65536", "block_size=4096");
  fs::resize_file(device_ / "nor1.bin", 0x10000);
  fs::resize_file(device_ / "nor2.bin", 0x10000);
  const Snapshot before = Take(device_);

  const RunResult run = Run("", "-s");

  // Here the device opens and the updater itself fails: the status is 1, and the runner adds no
  // message of its own. At 512 bytes a sector the cut chip has 128 sectors, so the first write at
  // sector 1536 falls outside it.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  // Sector 1536 is the first past the reserved area, beyond this flash 1's end.
  EXPECT_NE(run.out.find("Flash 1 Write Error: 1536\n"), std::string::npos) << run.out;
  const std::string end =
      "Update Complete...                  \r\nFirmware verification failed!!!\n";
  // Guards the subtraction below, which would wrap on a shorter output.
  ASSERT_GE(run.out.size(), end.size());
  EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
  const Snapshot after = Take(device_);
  // nor1.bin is absent from this list, which is the proof that flash 1 was not altered.
  EXPECT_EQ(ChangedBesidesRegistry(before, after), "nor2.bin, state");
  ExpectSameRegistry(before, after);
}

// --- Console input that ends early, and bytes that are not UTF-8 ---

enum class Lan { Old, Saved, Defaults };
// N at the autolaunch question leaves the file as it was; there are no defaults to fall back to,
// unlike with the network settings.
enum class Launch { Old, Saved };

struct ConsoleCase {
  const char* name;
  std::string input;
  bool programmed;      // false: declined at the confirmation
  // Typed answers do not appear in it. An answer taken because the input ended does, as a letter
  // and a line feed: "yN" gives the network question alone, then "Y" after the autolaunch question
  // and "N" after the reboot one.
  std::string closing;  // the transcript from the network question on
  Lan lan = Lan::Old;
  Launch launch = Launch::Old;
  bool reboot = false;
};
void PrintTo(const ConsoleCase& c, std::ostream* out) { *out << c.name; }

constexpr std::string_view CONFIRMATION = "Continue the process? (y/n)";
// These three are strings, not views, because the table joins them with +. They must stay above
// the table, since objects in one source file are initialised from top to bottom.
const std::string NET = "Do you want to keep the current network settings on the next boot (Y/N)?";
const std::string AUTO = "Do you want to keep the current automatic launch settings.(Y/N)?";
const std::string REBOOT = "Reboot now? (Y/N)";

ConsoleCase Declined(const char* name, std::string input) {
  return {name, std::move(input), false, "", Lan::Old, Launch::Old, false};
}

// Inputs with a NUL give their length, as a string made from a bare literal would end at the first
// one. After a hex escape only a character that is not a hex digit may follow directly, which
// holds for y, n, Y and N.
const ConsoleCase CONSOLE_CASES[] = {
    Declined("EndsBeforeTheConfirmation", ""),
    {"EndsAtTheNetworkQuestion", "y", true, NET + "Y\n" + AUTO + "Y\n" + REBOOT + "N\n", Lan::Saved,
     Launch::Saved},
    {"EndsAtTheNetworkQuestionAfterSkippedBytes", "y\r\n x", true,
     NET + "Y\n" + AUTO + "Y\n" + REBOOT + "N\n", Lan::Saved, Launch::Saved},
    {"EndsAtTheAutolaunchQuestion", "yN", true, NET + AUTO + "Y\n" + REBOOT + "N\n", Lan::Defaults,
     Launch::Saved},
    {"EndsAtTheRebootQuestion", "ynn", true, NET + AUTO + REBOOT + "N\n", Lan::Defaults},
    {"AnsweredToTheEnd", "yNNY", true, NET + AUTO + REBOOT, Lan::Defaults, Launch::Old, true},
    // At the confirmation one character is read: whatever is not Y or y declines.
    Declined("ConfirmationInvalidByte", "\xFFy"),
    Declined("ConfirmationLoneContinuationByte", "\x80y"),
    Declined("ConfirmationCutSequence", "\xC3y"),
    Declined("ConfirmationCutSequenceAtTheEnd", "\xE2\x82"),
    Declined("ConfirmationOverlongY", "\xC1\xB9"),
    Declined("ConfirmationOverlongYInThreeBytes", "\xE0\x81\xB9"),
    Declined("ConfirmationEncodedSurrogate", "\xED\xA0\x80y"),
    Declined("ConfirmationBeyondUnicode", "\xF4\x90\x80\x80y"),
    Declined("ConfirmationFullwidthY", "\xEF\xBC\xB9"),
    Declined("ConfirmationNul", std::string("\0y", 2)),
    Declined("ConfirmationEnterFirst", "\ry"),
    // At the questions each invalid byte is skipped, and an answer right after a cut sequence
    // still counts.
    {"QuestionsSkipInvalidBytes", "y\xFF\xFEN\x80\xBFN\xC0\xC1N", true, NET + AUTO + REBOOT,
     Lan::Defaults},
    {"QuestionsTakeTheAnswerAfterACutSequence", "y\xC3Y\xE2\x82Y\xF0\x9F\x98Y", true,
     NET + AUTO + REBOOT, Lan::Saved, Launch::Saved, true},
    {"QuestionsSkipOverlongAnswers", "y\xC1\xB9n\xC1\xB9n\xE0\x81\xB9n", true, NET + AUTO + REBOOT,
     Lan::Defaults},
    {"QuestionsSkipOtherCharacters", "y\xED\xA0\x80N\xF4\x90\x80\x80N\xEF\xBC\xB9\xF0\x9F\x98\x80N",
     true, NET + AUTO + REBOOT, Lan::Defaults},
    {"QuestionsSkipNul", std::string("y\0N\0N\0N", 7), true, NET + AUTO + REBOOT, Lan::Defaults},
    {"EndsInsideACutSequence", "y\xFF\xE2\x82", true, NET + "Y\n" + AUTO + "Y\n" + REBOOT + "N\n",
     Lan::Saved, Launch::Saved},
};

// Entry i belongs to the file lan(i+1). The values are the test device's current settings, so they
// have to change along with it.
const std::u16string LAN_SAVED[] = {
    u"Y\n\n\n\n\n\n", u"N\n10.0.2.15\n255.255.0.0\n10.0.0.1\n10.0.0.2\n10.0.0.3\n",
    u"N\n172.16.5.20\n255.255.255.0\n172.16.5.1\n172.16.5.2\n172.16.5.4\n"};
const std::u16string LAN_DEFAULTS[] = {u"Y\n", u"N\n192.168.4.127\n255.255.255.0\n\n\n\n",
                                       u"N\n192.168.5.127\n255.255.255.0\n\n\n\n"};
const std::u16string AUTOLAUNCH_SAVED =
    u"Launch1=\\windows\\explorer.exe\nLaunch2=\\NANDFlash\\hmi\\panel.exe\n"
    u"Launch3=\\windows\\cmd.exe /c \\NANDFlash\\start.bat\n";

// Builds what Take records for a file of UTF-16 text, low byte first and without a byte order
// mark: "Y\n" becomes "file:" followed by 59 00 0A 00.
std::string FileText(std::u16string_view text) {
  std::string bytes = "file:";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

class ConsoleInput : public RunnerTest, public ::testing::WithParamInterface<ConsoleCase> {};

// Checks the transcript and the device together. A declined run may change only state besides the
// registry; a confirmed one must program both chips and write just the settings files its answers
// call for.
TEST_P(ConsoleInput, EndsOrSkipsAsTheDialogueSays) {
  const ConsoleCase& c = GetParam();
  MakeDevice();
  const Snapshot before = Take(device_);

  // No "-s" here, so the first character of the input goes to the confirmation.
  const RunResult run = Run(c.input);

  EXPECT_EQ(run.status, 0) << run.err;
  const Snapshot after = Take(device_);
  ExpectSameRegistry(before, after);
  if (!c.programmed) {
    EXPECT_EQ(run.err, "");
    ASSERT_GE(run.out.size(), CONFIRMATION.size());
    // The transcript ends with the question itself, so neither an echoed answer nor later output
    // may follow it.
    EXPECT_EQ(run.out.substr(run.out.size() - CONFIRMATION.size()), CONFIRMATION);
    EXPECT_EQ(ChangedBesidesRegistry(before, after), "state");
    return;
  }
  const std::size_t at = run.out.find(NET);
  ASSERT_NE(at, std::string::npos) << run.out;
  // Compares everything from the network question to the end, so extra output after the last
  // question fails too.
  EXPECT_EQ(run.out.substr(at), c.closing);
  EXPECT_EQ(run.err, c.reboot ? "fwupdate-sim: the updater started the reboot program "
                                "(\\windows\\reboot.exe)\n"
                              : "");
  ExpectImageOnChips();
  std::set<std::string> expected{"nor1.bin", "nor2.bin", "state"};
  for (int i = 0; i < 3; ++i) {
    const std::string name = "files/NANDFlash/lan" + std::to_string(i + 1);
    const std::string want = c.lan == Lan::Old     ? before.at(name)
                             : c.lan == Lan::Saved ? FileText(LAN_SAVED[i])
                                                   : FileText(LAN_DEFAULTS[i]);
    EXPECT_EQ(after.at(name), want) << name;
    // A file rewritten with the bytes it already had does not show in a snapshot, so it is
    // expected among the changes only when the content differs.
    if (want != before.at(name)) expected.insert(name);
  }
  const std::string launch = "files/NANDFlash/autolaunch";
  EXPECT_EQ(after.at(launch),
            c.launch == Launch::Old ? before.at(launch) : FileText(AUTOLAUNCH_SAVED));
  // Added without a comparison, unlike the lan files: this relies on the device's first autolaunch
  // file differing from the saved text.
  if (c.launch == Launch::Saved) expected.insert(launch);
  EXPECT_EQ(ChangedBesidesRegistry(before, after), Names(expected));
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ConsoleInput, ::testing::ValuesIn(CONSOLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fw::test
