// A small simulated device in a temporary folder: made, opened, restarted and removed for a test.
#include "tests/support/test_device.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fw::test {
namespace fs = std::filesystem;

namespace {

// The fixture is used from any test, constructors included: a broken device ends the program.
[[noreturn]] void Die(const std::string& what) {
  // An abort runs no destructors, so the temporary folder of a device that fails here stays on
  // disk.
  std::fprintf(stderr, "TestDevice: %s\n", what.c_str());
  std::abort();
}

}  // namespace

// The steps build on each other: the folder must be laid out before its registry file can be
// replaced, and both must be done before Open reads the folder.
TestDevice::TestDevice(TestDeviceOptions options) {
  dir_ = folder_.path();
  // Kept as a member because Open hands it to each new platform, so it also applies to the runs
  // that Restart begins.
  endSwitch_ = options.endSwitch;

  sim::InitOptions init;
  init.legacy = options.legacy;
  init.geometry = options.geometry;
  if (const Expected<void> made = sim::InitDeviceFolder(dir_, init); !made) Die(made.error());
  if (options.registryText) {
    // Binary mode writes the text's bytes as given, so a test decides its own line endings.
    std::ofstream out(dir_ / "registry.reg", std::ios::binary | std::ios::trunc);
    out << *options.registryText;
    // Flushing here brings a failed open or write to light. Left to the stream's destructor, the
    // error would go unnoticed.
    if (!out.flush()) Die("cannot write " + (dir_ / "registry.reg").string());
  }
  Open(std::move(options.input), std::move(options.faults));
}

// The device closes before its folder goes.
TestDevice::~TestDevice() { platform_.reset(); }

// Shared by the constructor and Restart. The old platform goes first because it was given a raw
// pointer to the console that the next line replaces.
void TestDevice::Open(std::string input, std::vector<sim::Fault> faults) {
  platform_.reset();
  console_ = std::make_unique<sim::ScriptedConsole>(std::move(input));
  sim::SimOptions options;
  // The platform gets plain pointers to members of this object, which must therefore outlive it.
  options.console = console_.get();
  options.trace = &trace_;
  options.calls = &calls_;
  options.realPauses = false;
  options.faults = std::move(faults);
  options.endSwitch = endSwitch_;
  auto opened = sim::SimPlatform::Open(dir_, std::move(options));
  if (!opened) Die(opened.error());
  platform_ = std::move(*opened);
}

// Saving comes before Open, which destroys the running platform and loads the next one from the
// folder. References taken earlier from platform() or output() dangle afterwards, while calls()
// still names the same vector, now holding the new run's calls.
void TestDevice::Restart(std::string input, std::vector<sim::Fault> faults) {
  if (const Expected<void> saved = platform_->Save(); !saved) Die(saved.error());
  // The transcript and the trace start again with the new run, as the console does.
  trace_.str({});
  calls_.clear();
  Open(std::move(input), std::move(faults));
}

// Cuts the device path at its backslashes and appends the names one by one under "files".
// "\NANDFlash\lan1" gives an empty piece, then "NANDFlash", then "lan1", and so ends as
// files/NANDFlash/lan1.
fs::path TestDevice::HostPath(std::u16string_view devicePath) const {
  fs::path path = dir_ / "files";
  while (!devicePath.empty()) {
    const std::size_t slash = devicePath.find(u'\\');
    const std::u16string_view name = devicePath.substr(0, slash);
    // Without a further backslash the rest becomes empty, which ends the loop. Adding 1 to npos
    // would wrap to 0 and repeat the same name forever.
    devicePath =
        slash == std::u16string_view::npos ? std::u16string_view() : devicePath.substr(slash + 1);
    // Leading, doubled and trailing backslashes produce empty pieces, which add nothing to the
    // path.
    if (!name.empty()) path /= std::u16string(name);
  }
  return path;
}

bool TestDevice::FileExists(std::u16string_view devicePath) const {
  std::error_code ec;
  // With the error code, a path that cannot be examined gives false instead of an exception. A
  // folder gives false too.
  return fs::is_regular_file(HostPath(devicePath), ec);
}

// A file that cannot be opened gives an empty vector, just as an empty file does; FileExists tells
// the two apart.
std::vector<std::uint8_t> TestDevice::ReadFile(std::u16string_view devicePath) const {
  std::ifstream in(HostPath(devicePath), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

void TestDevice::WriteFile(std::u16string_view devicePath,
                           const std::vector<std::uint8_t>& bytes) const {
  const fs::path path = HostPath(devicePath);
  std::error_code ec;
  // The error is not looked at here: if the folder could not be made, opening the file fails and
  // the flush check below ends the program.
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) Die("cannot write " + path.string());
}

// Returns copies, which stay valid when later calls or a Restart change the device's own list.
std::vector<sim::SimCall> CallsOf(const TestDevice& device, sim::SimOp op) {
  std::vector<sim::SimCall> calls;
  for (const sim::SimCall& call : device.calls()) {
    if (call.op == op) calls.push_back(call);
  }
  return calls;
}

std::size_t CountCalls(const TestDevice& device, sim::SimOp op,
                       std::optional<std::u16string_view> path) {
  std::size_t count = 0;
  for (const sim::SimCall& call : device.calls()) {
    if (call.op == op && (!path || call.path == *path)) ++count;
  }
  return count;
}

// The result for no match is larger than any real index. A test that compares two positions should
// therefore also make sure that the later call happened.
std::size_t FirstCallOf(const TestDevice& device, sim::SimOp op) {
  const std::vector<sim::SimCall>& calls = device.calls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op == op) return i;
  }
  return calls.size();
}

std::size_t LastCallOf(const TestDevice& device, sim::SimOp op) {
  const std::vector<sim::SimCall>& calls = device.calls();
  // Counting from size() down to 1 and reading i - 1 keeps the unsigned index from wrapping below
  // zero, also when the list is empty.
  for (std::size_t i = calls.size(); i > 0; --i) {
    if (calls[i - 1].op == op) return i - 1;
  }
  return calls.size();
}

std::vector<std::uint32_t> WriteSizes(const TestDevice& device) {
  std::vector<std::uint32_t> sizes;
  for (const sim::SimCall& call : device.calls()) {
    if (call.op == sim::SimOp::WriteToFile) sizes.push_back(call.in.size);
  }
  return sizes;
}

std::size_t CountRequests(const TestDevice& device, std::uint32_t code) {
  std::size_t count = 0;
  for (const sim::SimCall& call : device.calls()) {
    if (call.op == sim::SimOp::ControlDevice && call.code == code) ++count;
  }
  return count;
}

// Searches from the end, so the first match is the latest request. A result of 0 can also be a
// request whose code was 0.
std::uint32_t LastRequestCode(const TestDevice& device) {
  const std::vector<sim::SimCall>& calls = device.calls();
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->op == sim::SimOp::ControlDevice) return it->code;
  }
  return 0;
}

}  // namespace fw::test
