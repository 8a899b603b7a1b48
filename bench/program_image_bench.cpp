// ProgramImage of the embedded image on a full-size simulated device, beside the bare byte work.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "device/payload_store.h"
#include "device/payload_verification.h"
#include "flash/driver_installation.h"
#include "flash/flash_control.h"
#include "flash/image_programming.h"
#include "payload/embedded_payload.h"
#include "platform/sim/console.h"
#include "platform/sim/device_folder.h"
#include "platform/sim/sim_platform.h"

namespace {

namespace fs = std::filesystem;

constexpr char PROGRAM_IMAGE[] = "BM_ProgramImage";
constexpr char BASELINE[] = "BM_Baseline";
constexpr double TARGET_RATIO = 1.5;

// A default-size device in a temporary folder with both NOR devices loaded and open, as the
// update sequence holds them when it calls ProgramImage.
class BenchDevice {
 public:
  ~BenchDevice() {
    if (platform_) {
      platform_->CloseObject(flash1_);  // results ignored: the folder goes next
      platform_->CloseObject(flash2_);
    }
    platform_.reset();
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // What failed, when any step of the set-up does.
  fw::Expected<void> SetUp() {
    std::string pattern = (fs::temp_directory_path() / "fw_bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return fw::Unexpected("cannot make a temporary folder");
    }
    dir_ = pattern;
    const fs::path deviceDir = dir_ / "device";
    if (const fw::Expected<void> made = fw::sim::InitDeviceFolder(deviceDir, {}); !made) {
      return fw::Unexpected(made.error());
    }
    fw::sim::SimOptions options;
    options.console = &console_;
    auto opened = fw::sim::SimPlatform::Open(deviceDir, std::move(options));
    if (!opened) {
      return fw::Unexpected(opened.error());
    }
    platform_ = std::move(*opened);

    const fw::PayloadStore& store = fw::payload::EmbeddedPayloadStore();
    if (!fw::WriteDriverFiles(*platform_, store, false) || !fw::InstallFlashDrivers(*platform_)) {
      return fw::Unexpected("the flash drivers did not install: " + console_.output());
    }
    flash1_ = OpenFlash(u"NOR1:");
    flash2_ = OpenFlash(u"NOR2:");
    if (flash1_ == fw::INVALID_HANDLE || flash2_ == fw::INVALID_HANDLE) {
      return fw::Unexpected("NOR1: or NOR2: does not open");
    }
    if (!fw::LoadPayloadEntry(*platform_, store, fw::PAYLOAD_TYPE_FIRMWARE, fw::FIRMWARE_IMAGE_ID,
                              &image_)) {
      return fw::Unexpected("no firmware image in the payload");
    }
    return {};
  }

  fw::sim::SimPlatform& platform() { return *platform_; }
  fw::Handle flash1() const { return flash1_; }
  fw::Handle flash2() const { return flash2_; }
  const fw::PayloadBytes& image() const { return image_; }
  const fw::sim::NorGeometry& geometry() { return platform_->state().geometry; }

  // True when the chips hold the image where it belongs.
  bool ChipsHoldImage() {
    const std::span<const std::uint8_t> chip1 = platform_->chip(1);
    const std::span<const std::uint8_t> chip2 = platform_->chip(2);
    const std::size_t first =
        std::min<std::size_t>(chip1.size() - fw::FLASH1_RESERVED_BYTES, image_.length);
    const std::size_t second = image_.length - first;
    return std::memcmp(chip1.data() + fw::FLASH1_RESERVED_BYTES, image_.data, first) == 0 &&
           std::memcmp(chip2.data(), image_.data + first, second) == 0;
  }

 private:
  fw::Handle OpenFlash(std::u16string_view name) {
    return platform_->OpenFileOrDevice(name, fw::ACCESS_READ | fw::ACCESS_WRITE, fw::SHARE_NONE,
                                       fw::CREATION_OPEN_EXISTING, fw::ATTRIBUTE_NONE);
  }

  fs::path dir_;
  fw::sim::ScriptedConsole console_;
  std::unique_ptr<fw::sim::SimPlatform> platform_;
  fw::Handle flash1_ = fw::INVALID_HANDLE;
  fw::Handle flash2_ = fw::INVALID_HANDLE;
  fw::PayloadBytes image_{nullptr, 0};
};

void BM_ProgramImage(benchmark::State& state, BenchDevice& device) {
  const fw::PayloadBytes image = device.image();
  for (auto _ : state) {
    if (!fw::ProgramImage(device.platform(), device.flash1(), device.flash2(), image.data,
                          image.length)) {
      state.SkipWithError("ProgramImage failed");
      return;
    }
  }
  if (!device.ChipsHoldImage()) state.SkipWithError("the chips do not hold the image");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.length);
}

// The check of the four embedded entries against the build's record, which every run makes
// before it changes anything: its cost is the CRC-32 of about 25 MB.
void BM_VerifyPayload(benchmark::State& state, BenchDevice& device) {
  const fw::PayloadStore& store = fw::payload::EmbeddedPayloadStore();
  std::int64_t bytes = 0;
  std::size_t rows = 0;
  const fw::PayloadChecksum* record = store.Checksums(&rows);
  for (std::size_t i = 0; i < rows; ++i) bytes += record[i].length;
  for (auto _ : state) {
    if (!fw::VerifyPayload(device.platform(), store)) {
      state.SkipWithError("the embedded payload does not match its record");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

// The chip ranges [offset, end) that the image occupies, flash 1 first.
struct Span {
  std::span<std::uint8_t> chip;
  std::size_t offset;
};

// Programs bytes the NOR way (bits only cleared), in 8-byte words: a byte loop here runs at
// half speed or less, and its speed swings with where the buffer lies relative to the chip.
void AndInto(std::uint8_t* target, const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::uint64_t with;
    std::memcpy(&word, target + i, 8);
    std::memcpy(&with, bytes + i, 8);
    word &= with;
    std::memcpy(target + i, &word, 8);
  }
  for (; i < count; ++i) target[i] &= bytes[i];
}

// The work no programmer can avoid on these bytes: erase the image's blocks, then per sector
// prepare the padded buffer, program it (AND), read it back and compare. Answers the sectors
// that did not compare equal.
[[gnu::noinline]] std::uint32_t ProgramDirectly(const Span (&chips)[2],
                                                const fw::sim::NorGeometry& geometry,
                                                const std::uint8_t* image, std::uint32_t length,
                                                std::uint8_t* buffer) {
  const std::size_t sectorSize = geometry.sectorSize;
  const std::size_t imageBlocks = (length + geometry.blockSize - 1) / geometry.blockSize;
  std::size_t blocksLeft = imageBlocks;
  for (const Span& part : chips) {
    const std::size_t room = (part.chip.size() - part.offset) / geometry.blockSize;
    const std::size_t blocks = std::min(room, blocksLeft);
    std::memset(part.chip.data() + part.offset, 0xFF, blocks * geometry.blockSize);
    blocksLeft -= blocks;
  }

  std::uint32_t mismatches = 0;
  std::size_t done = 0;
  for (const Span& part : chips) {
    for (std::size_t at = part.offset; at + sectorSize <= part.chip.size() && done < length;
         at += sectorSize) {
      const std::size_t chunk = std::min(sectorSize, length - done);
      std::uint8_t* sector = part.chip.data() + at;
      std::memset(buffer, 0xFF, sectorSize);
      std::memcpy(buffer, image + done, chunk);
      AndInto(sector, buffer, sectorSize);
      std::memcpy(buffer, sector, sectorSize);
      if (std::memcmp(buffer, image + done, chunk) != 0) ++mismatches;
      done += chunk;
    }
  }
  return mismatches;
}

void BM_Baseline(benchmark::State& state, BenchDevice& device) {
  const fw::PayloadBytes image = device.image();
  const Span chips[2] = {{device.platform().chip(1), fw::FLASH1_RESERVED_BYTES},
                         {device.platform().chip(2), 0}};
  std::vector<std::uint8_t> buffer(device.geometry().sectorSize);
  std::uint32_t mismatches = 0;
  for (auto _ : state) {
    mismatches +=
        ProgramDirectly(chips, device.geometry(), image.data, image.length, buffer.data());
    benchmark::ClobberMemory();
  }
  if (mismatches != 0 || !device.ChipsHoldImage()) {
    state.SkipWithError("the direct programming left the chips wrong");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.length);
}

// The console report, keeping per benchmark the time per iteration of the single run, or of
// the median and the fastest repetition when repeated.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const std::string statistic = run.run_type == Run::RT_Aggregate ? run.aggregate_name : "";
      if (!statistic.empty() && statistic != "median" && statistic != "min") continue;
      times_[{run.run_name.function_name, statistic}] = {
          run.real_accumulated_time / static_cast<double>(run.iterations),
          run.cpu_accumulated_time / static_cast<double>(run.iterations)};
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints the two times and their ratio, for each statistic both benchmarks have.
  void PrintRatios() const {
    std::ostream& out = GetOutputStream();
    for (const char* statistic : {"", "median", "min"}) {
      const auto program = times_.find({PROGRAM_IMAGE, statistic});
      const auto baseline = times_.find({BASELINE, statistic});
      if (program == times_.end() || baseline == times_.end()) continue;
      const PerIteration& p = program->second;
      const PerIteration& b = baseline->second;
      const double ratio = p.real / b.real;
      char line[320];
      std::snprintf(line, sizeof line,
                    "%-6s ProgramImage %7.3f ms, baseline %7.3f ms per image: %.2fx real time, "
                    "%.2fx CPU time (target %.1fx: %s)\n",
                    *statistic != 0 ? statistic : "single", p.real * 1e3, b.real * 1e3, ratio,
                    p.cpu / b.cpu, TARGET_RATIO, ratio <= TARGET_RATIO ? "within" : "over");
      out << line;
    }
    out << std::flush;
  }

 private:
  struct PerIteration {
    double real = 0;  // seconds
    double cpu = 0;
  };
  std::map<std::pair<std::string, std::string>, PerIteration> times_;
};

// Colour as --benchmark_color asks ("auto", the default: when standard output is a terminal);
// a reporter handed in does not see that flag itself.
benchmark::ConsoleReporter::OutputOptions ConsoleOptions(const std::vector<char*>& args) {
  std::string_view color = "auto";
  constexpr std::string_view FLAG = "--benchmark_color=";
  for (const char* arg : args) {
    if (std::string_view(arg).starts_with(FLAG)) color = std::string_view(arg).substr(FLAG.size());
  }
  const bool on = color == "auto" ? ::isatty(STDOUT_FILENO) != 0
                                  : color == "true" || color == "yes" || color == "always";
  return on ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

double Fastest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
  // Repeated and interleaved by default, since a shared machine makes single runs swing; flags
  // given on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=10";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_display_aggregates_only=true";
  args.insert(args.begin() + (argc > 0 ? 1 : 0), {repetitions, interleave, aggregates});
  // Read before Initialize, which takes the flags it knows out of the list.
  const benchmark::ConsoleReporter::OutputOptions consoleOptions = ConsoleOptions(args);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  BenchDevice device;
  if (const fw::Expected<void> ready = device.SetUp(); !ready) {
    std::fprintf(stderr, "fw_bench: %s\n", ready.error().c_str());
    return 1;
  }
  using Body = void (*)(benchmark::State&, BenchDevice&);
  const std::pair<const char*, Body> benchmarks[] = {{PROGRAM_IMAGE, BM_ProgramImage},
                                                     {BASELINE, BM_Baseline},
                                                     {"BM_VerifyPayload", BM_VerifyPayload}};
  for (const auto& [name, body] : benchmarks) {
    benchmark::RegisterBenchmark(name, body, std::ref(device))
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
  }

  RatioReporter reporter(consoleOptions);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
