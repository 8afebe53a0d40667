#include "write/RecordCheck.h"

#include "entry/KeptRecord.h"
#include "format/TrailerCheck.h"
#include "protocol/Selectors.h"

namespace cadrelune {

bool IsWritableRecord(const TrailerRecord& record)
{
    // A written trailer that does not start with the signature is a file no
    // reader opens, and one the reader's rules refuse would leave nothing to
    // divide the grid by.
    return CheckTrailer(record, kWriterRules) == TrailerRule::none;
}

void CheckKeptRecord(StateRecord& state)
{
    if (!IsWritableRecord(KeptRecord(state.host()))) {
        state.result = resultBadParameters;
    }
}

} // namespace cadrelune
