// The whole run, from the command line to the exit status.
#pragma once

#include "device/payload_store.h"
#include "platform/platform.h"

namespace fw {

typedef int ExitStatus;
const ExitStatus EXIT_STATUS_OK = 0;
const ExitStatus EXIT_STATUS_FAILED = 1;

ExitStatus RunUpdate(Platform& platform, TextView argumentText, const PayloadStore& store);

}  // namespace fw
