#include "write/RecordCheck.h"

#include "format/Grid.h"
#include "host/Selectors.h"

namespace cadrelune {

bool IsWritableRecord(const TrailerRecord& record)
{
    // Openable first: the grid derivation divides by the block height.
    if (!IsOpenableTrailer(record) || record.frameCount > kMostFramesWritten) {
        return false;
    }
    TrailerRecord derived = record;
    DeriveGrid(derived);
    return derived.columnGap == record.columnGap && derived.gridRows == record.gridRows &&
           derived.gridColumns == record.gridColumns;
}

void CheckKeptRecord(StateRecord& state)
{
    if (!IsWritableRecord(KeptRecord(state.host()))) {
        state.result = resultBadParameters;
    }
}

} // namespace cadrelune
