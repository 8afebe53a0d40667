// A new clip made of frames of other clips, in the order a command asks for:
// each block is read through the plug-in, staged in its place in an unlinked
// temporary file, and the whole saved through the plug-in's write into a
// safe target file, with the first clip's record and the new frame count.
// The frames' durations and tags follow them into the new clip's timing.
// Memory stays one block whatever the order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imageio/TargetFile.h"
#include "imageio/ClipTiming.h"
#include "cli/HostSession.h"
#include "format/TrailerRecord.h"

namespace cli {

// Frames of a clip named by a list: "3-10,12,5-2": each item a frame (counted
// from 0, as frames names them) or a range, ascending or descending, in the
// order given; a frame may come more than once. Throws Failure (usage) naming
// the item that is not a frame of a clip of `frames` frames.
std::vector<int32_t> ParseFrameList(const std::string& list, int32_t frames, const std::string& option);

struct SequenceOutput {
    std::string clip;
    imageio::TargetOptions target;
    double fps = 0; // above 0: every frame this long, whatever the inputs' timing
};

// One input clip's frames, delivered in its own order.
struct SequenceInput {
    std::string clip;
    // Output position i takes this input's frame order[i]; empty: every
    // frame once, in order.
    std::vector<int32_t> order;
};

// Reads each input through the plug-in in turn and writes the output; the
// inputs' blocks must all be of one size. select, when set, gives an input's
// order once its frame count is known (edit's --keep needs it). Answers the
// exit code (0 or 130).
int WriteClipSequence(const SessionOptions& session, const std::vector<SequenceInput>& inputs,
                      const SequenceOutput& output, const std::string& label,
                      const std::function<std::vector<int32_t>(int32_t frames)>& select = {});

} // namespace cli
