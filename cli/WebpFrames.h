// The frames of an animated WebP, decoded by libwebp's demuxer: ffmpeg's
// WebP decoder reads only still pictures. The file is mapped rather than
// read, so that the process holds one canvas whatever the animation's length.
#pragma once

#include <memory>

#include "cli/FrameSources.h"

namespace cli {

std::unique_ptr<FrameSource> WebpAnimationFrames(const VideoOptions& options);

} // namespace cli
