#include "entry/SmallHandlers.h"

#include "protocol/FourCC.h"

namespace cadrelune {

void Prepare(StateRecord& state)
{
    HostParamBlock& host = state.host();
    host.memoryReserve = 0;
    host.pixelBuffer = nullptr;
}

void Finish(StateRecord& state)
{
    HostParamBlock& host = state.host();
    host.pixelBuffer = nullptr;
    if (state.bufferId != 0) {
        host.bufferServices->freeBuffer(state.bufferId);
        // With the id back at zero, a second Finish skips the free.
        state.bufferId = 0;
    }
}

void PropertyQuery(StateRecord& state)
{
    HostParamBlock& host = state.host();
    host.queryAnswer = host.queryKey == kRotationProperty ? 2 : 0;
}

} // namespace cadrelune
