// A small simulated device in a temporary folder, for unit and scenario tests.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/console.h"
#include "platform/sim/device_folder.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/temp_folder.h"

namespace fw::test {

// 1 MiB chips of 64 KiB blocks: 12 reserved blocks and 4 image blocks on flash 1.
inline constexpr sim::NorGeometry SMALL_CHIPS{512, 0x10000, 16};

struct TestDeviceOptions {
  bool legacy = false;
  sim::NorGeometry geometry = SMALL_CHIPS;
  std::optional<std::string> registryText;  // replaces the new device's registry.reg
  std::string input;                        // scripted console input (UTF-8 bytes)
  std::vector<sim::Fault> faults;
  const volatile std::sig_atomic_t* endSwitch = nullptr;  // see sim::SimOptions, for every run
};

class TestDevice {
 public:
  explicit TestDevice(TestDeviceOptions options = {});
  ~TestDevice();
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;

  sim::SimPlatform& platform() { return *platform_; }
  const std::filesystem::path& dir() const { return dir_; }
  // The console transcript so far, as UTF-8.
  const std::string& output() const { return console_->output(); }
  // Every platform call of this run so far, in order.
  const std::vector<sim::SimCall>& calls() const { return calls_; }
  // The same calls as the trace prints them, one line each: for people, never parsed by tests.
  std::string trace() const { return trace_.str(); }

  // Host-side access to the device's files by device path ("\NANDFlash\lan1").
  std::filesystem::path HostPath(std::u16string_view devicePath) const;
  bool FileExists(std::u16string_view devicePath) const;
  std::vector<std::uint8_t> ReadFile(std::u16string_view devicePath) const;
  void WriteFile(std::u16string_view devicePath, const std::vector<std::uint8_t>& bytes) const;

  // Saves the device and opens it again for another run with new input and faults.
  void Restart(std::string input = {}, std::vector<sim::Fault> faults = {});

 private:
  void Open(std::string input, std::vector<sim::Fault> faults);
  TempFolder folder_{"fw-test-device"};
  const volatile std::sig_atomic_t* endSwitch_ = nullptr;
  std::filesystem::path dir_;
  std::unique_ptr<sim::ScriptedConsole> console_;
  std::ostringstream trace_;
  std::vector<sim::SimCall> calls_;
  std::unique_ptr<sim::SimPlatform> platform_;
};

// The calls of a device's run made with op, in order.
std::vector<sim::SimCall> CallsOf(const TestDevice& device, sim::SimOp op);
// How many calls of op the run made, on path alone when one is given (compared exactly).
std::size_t CountCalls(const TestDevice& device, sim::SimOp op,
                       std::optional<std::u16string_view> path = std::nullopt);
// Where in the run's calls the first or the last call of op stands; calls().size() for none.
std::size_t FirstCallOf(const TestDevice& device, sim::SimOp op);
std::size_t LastCallOf(const TestDevice& device, sim::SimOp op);
// The byte count of every WriteToFile the run made, in order.
std::vector<std::uint32_t> WriteSizes(const TestDevice& device);
// How many control requests with this code (sim::nor_request) the run sent.
std::size_t CountRequests(const TestDevice& device, std::uint32_t code);
// The code of the run's last control request; 0 when it sent none.
std::uint32_t LastRequestCode(const TestDevice& device);

}  // namespace fw::test
