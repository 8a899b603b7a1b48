// Fuzzes the fault parser: any text parses or fails with one line naming it, and a parsed fault
// describes itself as a text that parses back to the same fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/faults.h"

namespace {

void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fault_text_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

bool Same(const fw::sim::Fault& a, const fw::sim::Fault& b) {
  return a.kind == b.kind && a.chip == b.chip && a.place == b.place && a.times == b.times;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fw::Expected<fw::sim::Fault> fault = fw::sim::ParseFault(text);
  if (!fault) {
    const std::string& error = fault.error();
    if (error.rfind("fault ", 0) != 0) Fail("error that does not name the fault", error);
    if (error.find_first_of("\r\n") != std::string::npos)
      Fail("error of more than one line", error);
    return 0;
  }
  const std::string described = fw::sim::DescribeFault(*fault);
  const fw::Expected<fw::sim::Fault> again = fw::sim::ParseFault(described);
  if (!again) Fail("a described fault does not parse", again.error());
  if (!Same(*fault, *again)) Fail("describing changed the fault", described);
  if (fw::sim::DescribeFault(*again) != described) Fail("describing is not stable", described);
  // A fault text is short and plain: digits, colons and the kind's name.
  if (described.size() > text.size()) Fail("the description is longer than the text", described);
  return 0;
}
