// The whole run, from the command line to the exit status.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "target/payload_store.h"

namespace fw {

using ExitStatus = int;
inline constexpr ExitStatus EXIT_STATUS_OK = 0;
inline constexpr ExitStatus EXIT_STATUS_FAILED = 1;

ExitStatus RunUpdate(Platform& platform, std::u16string_view argumentText,
                     const PayloadStore& store);

}  // namespace fw
