#include "write/SaveHandlers.h"

#include "host/Selectors.h"

namespace cadrelune {

// Saving is not built yet: every save selector refuses.
void SaveCheckStart(StateRecord& state) { state.result = resultBadParameters; }
void EstimateStart(StateRecord& state) { state.result = resultBadParameters; }
void WriteStart(StateRecord& state) { state.result = resultBadParameters; }
void WriteContinue(StateRecord& state) { state.result = resultBadParameters; }

} // namespace cadrelune
