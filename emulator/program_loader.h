// The Windows CE loader's part: whether a program is one the device would start, and its image
// laid out in the guest's address space.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "emulator/guest_memory.h"
#include "emulator/pe_file.h"
#include "platform/host/expected.h"

namespace fw::emulator {

// Larger than any program of this kind (the payload's 31.5 MB and the code beside it); the
// guest's address space is not spent on more.
constexpr std::uint32_t MAX_IMAGE_SIZE = 256u << 20;
// The lowest base an image is given: the pages below stay unmapped, so that a null pointer
// faults as on the device.
constexpr std::uint32_t LOWEST_IMAGE_BASE = 0x10000;

struct LoaderRules {
  // Libraries besides COREDLL.dll that the runner answers (compared without regard to case),
  // such as the test build's "storeapi_standin.dll"; their imports are not checked here.
  std::vector<std::string> extraLibraries;
};

// Whether pe is a device program for ARM Windows CE of the kind this project builds: machine
// ARM, subsystem Windows CE GUI, PE32, its entry in an executable section, COREDLL.dll its only
// library (or one of rules.extraLibraries), every COREDLL import by name and exported by CE 6's
// core library. The refusal is one line that reads after the file's name.
Expected<void> CheckCeProgram(const PeFile& pe, const LoaderRules& rules);
// The refusal for a layout the loader cannot map (image base, sizes, sections, relocations,
// import slots), so that it comes before anything is made for the run; empty when it can.
Expected<void> CheckLayout(std::span<const std::uint8_t> file, const PeFile& pe);

// One import address table slot for the CPU layer to fill with the address it answers at.
struct ImportSlot {
  std::string library;
  std::string name;  // empty when by ordinal
  std::uint16_t ordinal = 0;
  bool byOrdinal = false;
  std::uint32_t address = 0;  // the slot's guest address
};

struct LoadedProgram {
  std::uint32_t base = 0;  // where the image lies; its preferred base unless that was taken
  std::uint32_t size = 0;  // SizeOfImage, whole pages
  std::uint32_t entry = 0;
  std::vector<ImportSlot> imports;
};

// Maps pe (read from file) into memory: at its preferred base, or, when that range is taken and
// the program keeps its relocations, at the lowest free base with its 32-bit fixups applied. The
// headers are read-only, each section has the access its characteristics give (.rsrc read-only
// whatever they say), its file bytes copied and the rest zero; the gaps between sections have
// none. Refused, with nothing mapped, when the layout is damaged (sections that overlap each
// other or the headers, lie past SizeOfImage, off a page boundary, or whose bytes lie past the
// file), the image is larger than MAX_IMAGE_SIZE or wraps the address space, or it has no room.
Expected<LoadedProgram> LoadProgram(std::span<const std::uint8_t> file, const PeFile& pe,
                                    GuestMemory& memory);

}  // namespace fw::emulator
