#include "read/ReadHandlers.h"

#include "host/Selectors.h"

namespace cadrelune {

// Opening is not built yet: both selectors refuse.
void ReadStart(StateRecord& state) { state.result = resultBadParameters; }
void ReadContinue(StateRecord& state) { state.result = resultBadParameters; }

} // namespace cadrelune
