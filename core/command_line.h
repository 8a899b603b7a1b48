// The command line: the one switch "-s".
#pragma once

#include "platform/wide_text.h"

namespace fw {

// True when the first space-separated token is exactly "-s".
bool IsSilentMode(TextView argumentText);

}  // namespace fw
