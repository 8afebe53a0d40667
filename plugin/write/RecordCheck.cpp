#include "write/RecordCheck.h"

#include "format/Grid.h"
#include "format/Trailer.h"
#include "host/Selectors.h"

namespace cadrelune {

bool IsWritableRecord(const TrailerRecord& record)
{
    // A written trailer that does not start with the signature is a file no
    // reader opens. Openable next: the grid derivation divides by the block
    // height.
    if (!IsTrailerSignature(record.signature) || !IsOpenableTrailer(record) ||
        record.frameCount > kMostFramesWritten) {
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
