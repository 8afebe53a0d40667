#include "read/FramePitch.h"

#include "entry/KeptRecord.h"
#include "format/TrailerRecord.h"

namespace cadrelune {

namespace {

bool IsAvailable(HostExtensionProc extension, int32_t selector)
{
    int32_t word = selector;
    extension(hostExtensionAvailability, &word);
    return word != 0;
}

// An integer pitch as a 16.16 fixed-point value.
int32_t Fixed(int16_t pixels) { return static_cast<int32_t>(static_cast<uint32_t>(int32_t{pixels}) << 16); }

} // namespace

void SendFramePitch(StateRecord& state)
{
    HostParamBlock& host = state.host();
    const HostExtensionProc extension = host.hostExtension;
    if (extension != nullptr && IsAvailable(extension, hostExtensionSetPitch)) {
        // Vertical pitch first, horizontal second. A pitch the grid does not
        // repeat along keeps what the host had.
        int32_t pair[2] = {0, 0};
        int32_t* pairAddress = pair;
        if (IsAvailable(extension, hostExtensionGetPitch)) {
            extension(hostExtensionGetPitch, &pairAddress);
        }
        const TrailerRecord& record = KeptRecord(host);
        if (record.gridRows > 1) {
            pair[0] = Fixed(state.verticalPitch);
        }
        if (record.gridColumns > 1) {
            pair[1] = Fixed(state.horizontalPitch);
        }
        extension(hostExtensionSetPitch, &pairAddress);
    }
    host.pixelBuffer = nullptr;
}

} // namespace cadrelune
