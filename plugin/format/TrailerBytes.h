// The trailer's 36 bytes as they stand in a file (big-endian) and the record
// they hold. The plug-in moves the trailer field by field through the host's
// calls instead; everything that reads or writes a clip on its own uses these.
#pragma once

#include <cstdint>

#include "format/TrailerRecord.h"

namespace cadrelune {

// The fields as stored; nothing is tested.
TrailerRecord DecodeTrailer(const uint8_t (&bytes)[kTrailerBytes]);
void EncodeTrailer(const TrailerRecord& record, uint8_t (&bytes)[kTrailerBytes]);

// True when value is "Trov", T being the most significant byte.
bool IsTrailerSignature(int32_t value);

} // namespace cadrelune
