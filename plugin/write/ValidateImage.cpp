#include "write/ValidateImage.h"

#include "host/Int16.h"
#include "host/Selectors.h"

namespace cadrelune {

int16_t ExpectedColumns(const TrailerRecord& record)
{
    return Add16(Mul16(record.gridColumns, record.frameWidth),
                 Mul16(Sub16(record.gridColumns, 1), record.columnGap));
}

int16_t ExpectedRows(const TrailerRecord& record)
{
    return Mul16(Add16(record.separatorRows, record.frameHeight), record.gridRows);
}

void ValidateImage(StateRecord& state)
{
    const HostParamBlock& host = state.host();
    const TrailerRecord& record = KeptRecord(host);
    const bool matches = host.colourMode == kColourModeRgb && host.bitsPerChannel == kBitsPerChannel &&
                         host.channelCount == kChannelCount && host.imageColumns == ExpectedColumns(record) &&
                         host.imageRows == ExpectedRows(record);
    if (!matches) {
        state.result = resultImageChanged;
    }
}

} // namespace cadrelune
