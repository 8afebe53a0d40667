// The targets a GIMP export of a clip must treat as the command-line host
// does, for both GIMP versions' tests: a replaced clip keeps its mode, a link
// is followed and stays, a FIFO and a write-protected clip are refused and
// keep what they were.
#pragma once

#include <string>
#include <vector>

#include "GimpSession.h"
#include "support/ClipWriter.h"

namespace gimp_testing {

// Makes the targets in the session's folder; answers their paths, each to
// be saved to from the clip.
std::vector<std::string> MakeTargets(const GimpSession& gimp);

// Checks what became of the targets after the saves of `clip` whose output
// is `log`; fifoRefusal: how this GIMP refuses the FIFO.
void ExpectTargetsTreated(const GimpSession& gimp, const testing_support::ClipShape& clip, const std::string& log,
                          const std::string& fifoRefusal);

} // namespace gimp_testing
