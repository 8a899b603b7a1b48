// The double's NOR flash board: two chip files behind the driver's request codes, with the rules
// the real driver keeps (program only clears bits, reserved blocks refused, the sector number in
// the size argument, a failed read leaves the buffer alone).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fw::wince_double {

struct Geometry {
  std::uint32_t sectorSize = 512;
  std::uint32_t blockSize = 0x20000;
  std::uint32_t blockCount = 128;
};

// What the board did that a test looks at; appended to the event log by the caller.
enum class BoardEvent { None, Claimed, ClaimRefused, NandFormatted, RestartArmed };

class NorBoard {
 public:
  // chipFiles: the two chip files, each blockSize * blockCount bytes; mapped on first use.
  NorBoard(Geometry geometry, std::wstring chip1, std::wstring chip2, std::uint32_t claimMarker);
  ~NorBoard();

  // One request to the driver instance of chip (1 or 2). TRUE on success.
  BOOL Control(std::uint32_t chip, DWORD code, const void* in, DWORD inSize, void* out,
               DWORD outSize, DWORD* returned, BoardEvent* event);
  // The chip bytes reach their files.
  void Flush();
  // False when a chip file is missing or of the wrong size.
  bool Ready();

 private:
  std::uint8_t* Bytes(std::uint32_t chip, std::uint64_t first, std::uint64_t count);

  Geometry geometry_;
  std::wstring files_[2];
  HANDLE mappings_[2] = {nullptr, nullptr};
  std::uint8_t* views_[2] = {nullptr, nullptr};
  bool mapped_ = false;
  bool usable_ = false;
  std::uint32_t claimMarker_;
  std::vector<bool> nandErased_;
};

}  // namespace fw::wince_double
