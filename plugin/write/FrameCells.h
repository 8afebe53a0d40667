// Where each frame of a clip sits in the document while it is written: the
// grid cell of frame k, and the chunks in which it goes to the file.
#pragma once

#include <cstdint>

#include "entry/StateRecord.h"
#include "format/TrailerRecord.h"
#include "protocol/Int16.h"

namespace cadrelune {

// Points transferRect at the first chunk of frame k's cell and blockBottom at
// the cell's bottom edge. The record's gridColumns is at least 1.
void StartFrame(StateRecord& state, const TrailerRecord& record, int16_t frame);

// Moves transferRect to the next chunk of the same cell; the last chunk of
// every cell ends exactly at blockBottom.
void NextChunk(StateRecord& state);

} // namespace cadrelune
