// Unicorn's library, opened with the dynamic loader on first need.
#include "emulator/unicorn_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace fw::emulator {

namespace {

constexpr const char* CANNOT_RUN =
    ", so this fwupdate-sim cannot run an ARM program: install Debian's libunicorn-dev";

}  // namespace

Expected<UnicornLibrary> LoadUnicornLibrary(const char* name) {
  // Now, not lazily: a library that cannot bind is refused here, in words, rather than in the
  // middle of a run.
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return Unexpected("Unicorn, the CPU emulator library, cannot be loaded (" +
                      std::string(why != nullptr ? why : name) + ")" + CANNOT_RUN);
  }
  UnicornLibrary library;
  const char* missing = nullptr;
  const auto find = [&](auto& function, const char* symbol) {
    if (missing != nullptr) return;
    void* address = ::dlsym(handle, symbol);
    if (address == nullptr) {
      missing = symbol;
      return;
    }
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
  };
  find(library.version, "uc_version");
  find(library.strerror, "uc_strerror");
  find(library.open, "uc_open");
  find(library.close, "uc_close");
  find(library.ctl, "uc_ctl");
  find(library.mem_map_ptr, "uc_mem_map_ptr");
  find(library.hook_add, "uc_hook_add");
  find(library.reg_read, "uc_reg_read");
  find(library.reg_write, "uc_reg_write");
  find(library.emu_start, "uc_emu_start");
  find(library.emu_stop, "uc_emu_stop");
  if (missing != nullptr) {
    // Nothing of it is used.
    ::dlclose(handle);
    return Unexpected("Unicorn, the CPU emulator library, has no " + std::string(missing) + " in " +
                      name + CANNOT_RUN);
  }
  return library;
}

const Expected<UnicornLibrary>& Unicorn() {
  static const Expected<UnicornLibrary> library = LoadUnicornLibrary(FW_UNICORN_LIBRARY);
  return library;
}

}  // namespace fw::emulator
