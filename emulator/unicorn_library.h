// Unicorn's functions, looked up in its shared library when the CPU is first needed: linked, the
// library was loaded and relocated at the start of every command of the runner, and only
// run --program uses it. Its header still gives the types and constants.
#pragma once

#include <unicorn/unicorn.h>

#include "platform/host/expected.h"

namespace fw::emulator {

struct UnicornLibrary {
  decltype(&::uc_version) version = nullptr;
  decltype(&::uc_strerror) strerror = nullptr;
  decltype(&::uc_open) open = nullptr;
  decltype(&::uc_close) close = nullptr;
  // uc_ctl_set_cpu_model and the other uc_ctl_* are macros over this one.
  decltype(&::uc_ctl) ctl = nullptr;
  decltype(&::uc_mem_map_ptr) mem_map_ptr = nullptr;
  decltype(&::uc_hook_add) hook_add = nullptr;
  decltype(&::uc_reg_read) reg_read = nullptr;
  decltype(&::uc_reg_write) reg_write = nullptr;
  decltype(&::uc_emu_start) emu_start = nullptr;
  decltype(&::uc_emu_stop) emu_stop = nullptr;
};

// Opens the library by name (as the dynamic loader looks it up) with every function above; else
// the one line that says why and what to install. Never unloaded.
Expected<UnicornLibrary> LoadUnicornLibrary(const char* name);

// The library this build was made against, opened on the first call only: a loaded library is
// the whole process's anyway.
const Expected<UnicornLibrary>& Unicorn();

}  // namespace fw::emulator
