// Estimate start (selector 10): the bytes of the document's pixels, gap bands
// and empty cells included, tail not.

#include "protocol/Int16.h"
#include "write/SaveHandlers.h"

namespace cadrelune {

void EstimateStart(StateRecord& state)
{
    HostParamBlock& host = state.host();
    // Only the low 32 bits of the product are kept, as the host expects.
    const int32_t bytes = MulWrap32(MulWrap32(host.imageColumns, host.imageRows), 4);
    host.pixelBuffer = nullptr;
    host.estimateMinBytes = bytes;
    host.estimateMaxBytes = bytes;
}

} // namespace cadrelune
