// The host's signals during a run: a closed output pipe, an interrupt, a termination.
#pragma once

namespace fw::tools {

// Output written to a pipe that was closed fails instead of ending the process, so that the
// console's output is dropped, as on a console that went away, and the run goes on to its end.
void DropOutputToClosedPipes();

}  // namespace fw::tools
