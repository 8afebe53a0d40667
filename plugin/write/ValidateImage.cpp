#include "write/ValidateImage.h"

#include "entry/KeptRecord.h"
#include "format/Grid.h"
#include "protocol/Selectors.h"

namespace cadrelune {

void ValidateImage(StateRecord& state)
{
    const HostParamBlock& host = state.host();
    const TrailerRecord& record = KeptRecord(host);
    const bool matches = host.colourMode == kColourModeRgb && host.bitsPerChannel == kBitsPerChannel &&
                         host.channelCount == kChannelCount && host.imageColumns == DocumentColumns(record) &&
                         host.imageRows == DocumentRows(record);
    if (!matches) {
        state.result = resultImageChanged;
    }
}

} // namespace cadrelune
