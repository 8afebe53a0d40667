// Save-check start (selector 6): makes sure the document has its kept
// trailer, taking it back from the "CDLs" resource when the host holds none,
// and checks the document against it.

#include <cstring>

#include "protocol/FourCC.h"
#include "protocol/Selectors.h"
#include "transfer/Trailer.h"
#include "write/RecordCheck.h"
#include "write/SaveHandlers.h"
#include "write/ValidateImage.h"

namespace cadrelune {

namespace {

// Seeds a new kept record from the first "CDLs" resource, byte for byte.
void TakeBackKeptRecord(StateRecord& state)
{
    HostParamBlock& host = state.host();
    ResourceServices& resources = *host.resourceServices;
    if (resources.countResources(kTrailerResourceType) == 0) {
        // Never opened from a clip: refused without the notice.
        state.result = resultBadParameters;
        return;
    }
    if (EnsureKeptRecord(state) != resultOk) {
        return;
    }
    const Handle copy = resources.getResource(kTrailerResourceType, 0);
    if (copy == nullptr) {
        state.result = resultNoMemory;
        return;
    }
    std::memcpy(*host.keptRecord, *copy, kTrailerBytes);
}

} // namespace

void SaveCheckStart(StateRecord& state)
{
    HostParamBlock& host = state.host();
    host.pixelBuffer = nullptr;
    if (host.keptRecord == nullptr) {
        TakeBackKeptRecord(state);
        if (state.result != resultOk) {
            return;
        }
    }
    // The geometry test comes before the record check so that a changed
    // document, or a zeroed record left by a failed getResource, still shows
    // the notice.
    ValidateImage(state);
    if (state.result != resultOk) {
        return;
    }
    CheckKeptRecord(state);
}

} // namespace cadrelune
