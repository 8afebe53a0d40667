// The frame grid in which a clip's frames are laid out as one document, and
// the limits within which a trailer describes a clip that can be opened.
#pragma once

#include <cstdint>

#include "format/TrailerRecord.h"

namespace cadrelune {

// Replaces columnGap, gridRows and gridColumns with the grid derived from
// frameCount and the block height (frameHeight + separatorRows).
void DeriveGrid(TrailerRecord& record);

// True when the record's frame sizes, frame count and the document they make
// lie within what the reader can open safely (the record's grid fields are not
// looked at).
bool IsOpenableTrailer(const TrailerRecord& record);

} // namespace cadrelune
