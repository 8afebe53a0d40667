// The frame grid in which a clip's frames are laid out as one document.
#pragma once

#include <cstdint>

#include "format/TrailerRecord.h"

namespace cadrelune {

// A document is at most this many rows tall, and a grid column holds as many
// whole frame blocks as fit; its width is a signed 16-bit value.
constexpr int32_t kMostDocumentRows = 30000;
constexpr int32_t kMostDocumentColumns = 32767;
// Pixels between two grid columns, whatever a trailer stores.
constexpr int16_t kColumnGap = 10;

// The mode, depth and channel count of a document made from a clip.
constexpr int16_t kColourModeRgb = 3;
constexpr int16_t kBitsPerChannel = 8;
constexpr int16_t kChannelCount = 4;

// The grid and the document of a record, in arithmetic wide enough that
// nothing wraps; the record's own grid fields are not looked at. For a block
// height outside 1 to kMostDocumentRows only blockHeight is set.
struct GridShape {
    int32_t blockHeight = 0; // frameHeight + separatorRows
    int32_t capacity = 0;    // whole blocks in one grid column
    int32_t gridRows = 0;
    int32_t gridColumns = 0;
    int64_t documentColumns = 0;
    int64_t documentRows = 0;
    int64_t blockBytes = 0;      // one frame block
    int64_t frameBlockBytes = 0; // all of them, the file before its tail
};
GridShape ComputeGrid(const TrailerRecord& record);

// Replaces columnGap, gridRows and gridColumns with the grid derived from
// frameCount and the block height, for a record that the reader's rules
// accept (CheckTrailer).
void DeriveGrid(TrailerRecord& record);

// The width and height that the record's grid gives a document, in the
// host's wrapping 16-bit arithmetic: what opening describes and saving checks.
int16_t DocumentColumns(const TrailerRecord& record);
int16_t DocumentRows(const TrailerRecord& record);

} // namespace cadrelune
