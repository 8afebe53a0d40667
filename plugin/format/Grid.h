// The frame grid in which a clip's frames are laid out as one document, and
// the limits within which a trailer describes a clip that can be opened.
#pragma once

#include <cstdint>

#include "format/TrailerRecord.h"

namespace cadrelune {

// Replaces columnGap, gridRows and gridColumns with the grid derived from
// frameCount and the block height (frameHeight + separatorRows).
void DeriveGrid(TrailerRecord& record);

// The mode, depth and channel count of a document made from a clip.
constexpr int16_t kColourModeRgb = 3;
constexpr int16_t kBitsPerChannel = 8;
constexpr int16_t kChannelCount = 4;

// The width and height that the record's grid gives a document, in the
// host's wrapping 16-bit arithmetic: what opening describes and saving checks.
int16_t DocumentColumns(const TrailerRecord& record);
int16_t DocumentRows(const TrailerRecord& record);

// True when the record's frame sizes, frame count and the document they make
// lie within what the reader can open safely (the record's grid fields are not
// looked at).
bool IsOpenableTrailer(const TrailerRecord& record);

} // namespace cadrelune
