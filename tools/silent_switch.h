// An argument text whose first word looks like a try at the updater's silent switch "-s".
#pragma once

#include <string_view>

namespace fw::tools {

// The first word of argumentText (after leading blanks) when it is not "-s" but reads as a try
// at it ("-S", "/s", "--silent", "s", "-silent"...), which the updater ignores; empty otherwise.
std::string_view SilentSwitchLookalike(std::string_view argumentText);

}  // namespace fw::tools
