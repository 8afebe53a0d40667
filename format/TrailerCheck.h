// The rules a trailer must meet before anything is sized from it, as one
// check that answers the first rule broken, and one text for each rule.
//
// The reader's rules keep every size the plug-in computes within its integer
// widths. The hosts add two of their own: they refuse negative picture or
// separator rows, and frame blocks past 2 GiB, so that every clip they hand
// on also lies within what they and their files hold. A writer further needs
// a frame count its 16-bit counter reaches and the grid fields a reader
// leaves.
#pragma once

#include <cstdint>

#include "format/TrailerRecord.h"

namespace cadrelune {

// In the order the check tests them.
enum class TrailerRule : uint8_t {
    none = 0,        // every rule asked for holds
    signature,       // the first field is not "Trov"
    frameWidth,      // below 1
    negativeRows,    // frameHeight or separatorRows below 0 (hosts)
    blockHeight,     // frameHeight + separatorRows outside 1 to 30000
    frameCount,      // below 1
    documentColumns, // the grid's document wider than 32767 columns
    frameBlocks,     // the frame blocks together past 2 GiB (hosts)
    blockBytes,      // one frame block past a signed 32-bit size
    frameOffset,     // the last frame block starting past a signed 32-bit offset
    framesWritten,   // more frames than a save counts (writers)
    gridFields,      // columnGap, gridRows, gridColumns not as a reader derives them (writers)
};

// Which rules a check applies; the reader's always.
enum TrailerRuleSet : uint8_t {
    kReaderRules = 0,
    kHostRules = 1,
    kWriterRules = 2,
};

// A save counts its frames in a signed 16-bit counter: a clip of more frames
// opens but cannot be counted through when it is written.
constexpr int32_t kMostFramesWritten = 32767;
// The hosts keep a clip's frame blocks within the 2 GiB its offsets address.
constexpr int64_t kMostFrameBlockBytes = int64_t{1} << 31;

TrailerRule CheckTrailer(const TrailerRecord& record, uint8_t ruleSets = kReaderRules);

// True for the rules that bound the layout itself (frame sizes and count),
// as opposed to the sizes that follow from them.
bool IsLayoutLimit(TrailerRule rule);

// The rule broken, with the record's figures: "frameCount 0 is below 1".
struct TrailerRuleText {
    char text[192];
};
TrailerRuleText DescribeRule(TrailerRule rule, const TrailerRecord& record);

} // namespace cadrelune
