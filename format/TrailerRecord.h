// The 36-byte trailer that closes every clip. In the file its integers are
// big-endian; behind keptRecord and in the "CDLs" resource the same fields sit
// at the same offsets in native byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/Int16.h"

namespace cadrelune {

struct TrailerRecord {
    int32_t signature;     // "Trov"
    int32_t frameCount;
    uint32_t reservedLong; // carried unchanged
    int16_t frameWidth;
    int16_t frameHeight;
    int16_t separatorRows;
    uint16_t reservedShort; // carried unchanged
    int16_t columnGap;      // 10 once read
    int16_t gridRows;       // derived when read
    int16_t gridColumns;    // derived when read
    uint8_t spareBytes[10]; // carried unchanged, byte for byte
};

constexpr int32_t kTrailerBytes = 36;

// A written tail is 64 bytes per pixel of frameWidth, as long as 16 rows: zero
// bytes, then the trailer. A reader does not look at its length.
constexpr int32_t kTailBytesPerColumn = 64;

static_assert(sizeof(TrailerRecord) == kTrailerBytes);
static_assert(offsetof(TrailerRecord, signature) == 0);
static_assert(offsetof(TrailerRecord, frameCount) == 4);
static_assert(offsetof(TrailerRecord, reservedLong) == 8);
static_assert(offsetof(TrailerRecord, frameWidth) == 12);
static_assert(offsetof(TrailerRecord, frameHeight) == 14);
static_assert(offsetof(TrailerRecord, separatorRows) == 16);
static_assert(offsetof(TrailerRecord, reservedShort) == 18);
static_assert(offsetof(TrailerRecord, columnGap) == 20);
static_assert(offsetof(TrailerRecord, gridRows) == 22);
static_assert(offsetof(TrailerRecord, gridColumns) == 24);
static_assert(offsetof(TrailerRecord, spareBytes) == 26);

// Rows of one frame block, one grid cell and one gap band: the 16-bit sum
// that rectangles and the document height are made from.
inline int16_t BlockHeight(const TrailerRecord& record) { return Add16(record.frameHeight, record.separatorRows); }

} // namespace cadrelune
