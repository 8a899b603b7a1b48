// The simulated board flash and its NOR flash driver: chips, NAND, claim marker and restart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "platform/sim/device_state.h"
#include "platform/sim/faults.h"
#include "platform/sim/nor_requests.h"

namespace fw::sim {

// The flash of the board as the driver instances see it. Chip 1 is "Index" 1, chip 2 any other.
class FlashBoard {
 public:
  FlashBoard(DeviceState& state, std::span<std::uint8_t> chip1, std::span<std::uint8_t> chip2,
             FaultSet faults);

  // One control request of the driver instance serving chip (1 or 2), with the driver's request
  // codes, buffer and size conventions. in and out are the caller's buffers with the bytes each
  // holds; a request refuses a buffer shorter than its rule (NOR_REQUESTS) needs, and never
  // touches a byte past it. Nonzero on success; a failed read leaves out untouched.
  std::int32_t Control(std::uint32_t chip, std::uint32_t code, std::span<const std::uint8_t> in,
                       std::uint32_t inSize, std::span<std::uint8_t> out, std::uint32_t outSize);
  // The same for a caller whose buffers hold what the request's rule asks (a sector request's
  // one sector), as the updater's do: null for none.
  std::int32_t Control(std::uint32_t chip, std::uint32_t code, const void* in, std::uint32_t inSize,
                       void* out, std::uint32_t outSize);

  // Called about once per millisecond while a claim waits for the marker to clear; answers false
  // to give the wait up (the request then fails). Without a hook the claim gives up at once.
  std::function<bool()> claimWait;
  // Called once every NAND block has been erased (the NAND file system is gone).
  std::function<void()> onNandFormatted;
  // Called when the power fails (after the configured count of flash requests).
  std::function<void()> onPowerLoss;
  // Called with the request code of every request the powered board took, served or refused.
  std::function<void(std::uint32_t code)> onRequest;
  // Called when a write reached the last sector of a block of chip (1 or 2), with the offset
  // in the chip where that block ends: a driver programs a block in order, so it is most likely
  // done.
  std::function<void(std::uint32_t chip, std::uint64_t end)> onBlockWritten;
  // Called before the first erase or write that changes a chip, with the chip (1 or 2) and block
  // it starts at: false refuses that request, and the hook is asked again at the next one.
  std::function<bool(std::uint32_t chip, std::uint32_t block)> beforeFirstChange;

  // Cuts the power now (also used for the file-write form of the power fault), by the power
  // fault of that kind when cause is given.
  void CutPower(std::optional<FaultKind> cause = std::nullopt);
  bool poweredOff() const { return poweredOff_; }
  // The end fault ended the updater's process: it makes no more requests, the power stays on.
  bool processEnded() const { return processEnded_; }
  // The power fault that cut the power (Power or PowerFile); nullopt when none did.
  std::optional<FaultKind> cutBy() const { return cutBy_; }
  std::uint64_t flashRequests() const { return flashRequests_; }
  // Whether an erase or a write has changed a chip (a refused one changes nothing).
  bool chipsChanged() const { return chipsChanged_; }
  FaultSet& faults() { return faults_; }
  const FaultSet& faults() const { return faults_; }

 private:
  // chip is 1 or 2 here; each answers whether the request succeeded.
  bool Serve(std::uint32_t chip, std::uint32_t code, std::span<const std::uint8_t> in,
             std::uint32_t inSize, std::span<std::uint8_t> out, std::uint32_t outSize);
  bool EraseBlock(std::uint32_t chip, std::uint32_t block);
  bool WriteSector(std::uint32_t chip, std::span<const std::uint8_t> data, std::uint32_t sector);
  bool ReadSector(std::uint32_t chip, std::span<std::uint8_t> out, std::uint32_t sector);
  bool ClaimFlash();
  bool EraseNandBlock(std::uint32_t block);
  // Whether a change starting at chip and block may go ahead (the hook above, asked once).
  bool MayChange(std::uint32_t chip, std::uint32_t block);
  // The bytes [first, first + count) of chip when they exist and lie outside its reserved
  // blocks; empty otherwise.
  std::span<std::uint8_t> UsableBytes(std::uint32_t chip, std::uint64_t first, std::uint64_t count);

  // The usable byte range of each chip, worked out again only when the geometry changes: the
  // divisions would otherwise cost every one of a run's hundred thousand sector requests.
  struct UsableRange {
    std::uint32_t blockSize = 0;
    std::uint64_t chipEnd = 0;
    std::uint64_t begin[2] = {0, 0};
    std::uint64_t end[2] = {0, 0};
  };
  const UsableRange& Usable();

  DeviceState& state_;
  UsableRange usable_;
  std::span<std::uint8_t> chips_[2];
  FaultSet faults_;
  std::uint64_t flashRequests_ = 0;
  bool poweredOff_ = false;
  bool processEnded_ = false;
  std::optional<FaultKind> cutBy_;
  bool chipsChanged_ = false;
  bool changeAllowed_ = false;  // beforeFirstChange has said yes
};

}  // namespace fw::sim
