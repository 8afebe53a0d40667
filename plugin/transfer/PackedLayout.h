// The transfer buffer's layout, the same for reading and writing: a frame
// block's bytes as they stand in the file.
#pragma once

#include <cstdint>

#include "protocol/HostRecords.h"

namespace cadrelune {

// Channels 0 to 3 side by side in each pixel, and rows of frameWidth pixels one
// after another without a gap.
void DescribePackedLayout(HostParamBlock& host, int16_t frameWidth);

} // namespace cadrelune
