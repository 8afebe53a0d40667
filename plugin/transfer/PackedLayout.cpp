/*
 * Describes interleaved pixels: channels lie 1 byte apart and pixels 4, so a 100-pixel row takes
 * 400 bytes.
 */
#include "transfer/PackedLayout.h"

#include "format/Grid.h"

namespace cadrelune {

void DescribePackedLayout(HostParamBlock& host, int16_t frameWidth)
{
    host.firstChannel = 0;
    host.lastChannel = kChannelCount - 1;
    host.pixelStride = kChannelCount;
    host.channelStride = 1;
    host.rowStride = int32_t{frameWidth} * kChannelCount;
}

} // namespace cadrelune
