// A clip's frames as the plug-in's read delivers them: the host takes the
// grid from the record the plug-in left with the document and places every
// transferred pixel in the cell it belongs to, handing each frame block on,
// in frame order, once all of it has come. Gap bands and cells past the last
// frame are passed over. Only the frames still incomplete are held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/HostSession.h"
#include "format/TrailerRecord.h"
#include "hostlib/Document.h"

namespace cli {

struct ClipFramesHandlers {
    // The record, once read start has described the document.
    std::function<void(const cadrelune::TrailerRecord&)> onRecord;
    // Frame k's block: frameHeight + separatorRows rows of frameWidth RGBA
    // pixels, packed. The handler may take the block's buffer, leaving one
    // of its own (of any size) in its place for a later frame to fill: the
    // frames then pass on without a copy or a fresh allocation.
    std::function<void(int32_t frame, std::vector<uint8_t>& block)> onFrame;
    // The blocks go on to threads on other cores: they are filled with
    // stores that pass this core's cache by, which the other core would
    // otherwise take each line back from.
    bool blocksToOtherCores = false;
};

// Runs the plug-in's read of clip and hands on its frames. Answers the exit
// code (0, or 130 when cancelled); throws Failure for anything else.
// Handlers may throw Failure: the transfer stops and the failure comes out
// of this call.
int ReadClipFrames(const SessionOptions& options, const std::string& clip, const std::string& label,
                   const ClipFramesHandlers& handlers);

} // namespace cli
