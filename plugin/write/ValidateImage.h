// Whether the document the host holds still has the geometry that its kept
// trailer describes, and whether that trailer is one the writer can trust.
#pragma once

#include "entry/StateRecord.h"
#include "format/TrailerRecord.h"

namespace cadrelune {

// The document's mode, depth and channel count, as opening a clip makes them.
constexpr int16_t kColourModeRgb = 3;
constexpr int16_t kBitsPerChannel = 8;
constexpr int16_t kChannelCount = 4;

// The width and height that the record's grid gives a document, in the
// host's wrapping 16-bit arithmetic.
int16_t ExpectedColumns(const TrailerRecord& record);
int16_t ExpectedRows(const TrailerRecord& record);

// Sets result to resultImageChanged when the document no longer matches the
// kept record; otherwise leaves result as it was. keptRecord must be set.
void ValidateImage(StateRecord& state);

} // namespace cadrelune
