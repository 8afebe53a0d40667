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

// The record of a new clip of these sizes: the signature and the four sizes,
// everything else zero (the grid fields are derived once the frame count is
// final). False, with record untouched, when a size passes its 16-bit field.
bool NewRecord(int32_t frameCount, int32_t frameWidth, int32_t frameHeight, int32_t separatorRows,
               TrailerRecord& record);

// The tail a save writes for record, kTailBytesPerColumn bytes per pixel of
// frameWidth, and its bytes: zeros, then the trailer. tail holds
// WrittenTailBytes(record) bytes; frameWidth is at least 1.
int64_t WrittenTailBytes(const TrailerRecord& record);
void EncodeTail(const TrailerRecord& record, uint8_t* tail);

} // namespace cadrelune
