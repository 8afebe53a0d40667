// A clip's timing, kept beside it: the clip format stores no durations, so
// each frame's duration and the clip's named ranges of frames (tags) live in
// a small JSON file named after the clip (walk.cdl -> walk.cdl.json). The
// sidecar never changes how the clip's bytes are read or written; a clip
// without one is shown at a steady rate, as ever.
//
// {"cadreluneTiming": 1, "frameCount": 3, "durations": [100, 80, 120],
//  "tags": [{"name": "walk", "from": 0, "to": 2, "direction": "forward"}]}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imageio {

struct FrameTag {
    std::string name;
    int32_t from = 0; // first and last frame, inclusive
    int32_t to = 0;
    std::string direction = "forward"; // forward, reverse or pingpong
};

struct ClipTiming {
    std::vector<int32_t> durations; // milliseconds, one per frame
    std::vector<FrameTag> tags;
};

// Limits of what a sidecar may hold.
constexpr int32_t kLongestFrameMs = 65535;
constexpr size_t kMostTags = 4096;
constexpr size_t kLongestTagName = 256;

// The sidecar's name for a clip.
std::string TimingPath(const std::string& clip);

// Every frame of a clip of frames frames shown for 1000 / fps milliseconds.
ClipTiming SteadyTiming(int32_t frames, double fps);
// Milliseconds per frame at fps, within 1..kLongestFrameMs.
int32_t FrameMs(double fps);

// The sidecar's timing for a clip of frames frames; nothing when there is no
// sidecar. A sidecar that cannot be used (unreadable, not the form above, or
// for another number of frames) gives nothing, with a warning that says why
// and that the frames go at the steady rate instead.
std::optional<ClipTiming> ReadClipTiming(const std::string& clip, int32_t frames);
// The same, throwing FileError with the reason instead of warning.
ClipTiming ReadClipTimingFile(const std::string& path, int32_t frames);
// The timing's checks, for timing made by the program from outside input:
// the reason it cannot be kept, or empty.
std::string TimingProblem(const ClipTiming& timing, int32_t frames);

// Writes the sidecar of clip through a safe target file; throws FileError
// with the reason when it cannot.
void WriteClipTiming(const std::string& clip, const ClipTiming& timing, bool sync);
// Reads "Frame 3 (120ms) (replace)": the milliseconds of a layer name's
// "(Nms)" tag, or 0 when it has none within 1..kLongestFrameMs.
int32_t NamedMilliseconds(const std::string& layerName);
// A clip written without timing leaves no sidecar of an earlier clip of the
// same name behind it.
void RemoveClipTiming(const std::string& clip);

} // namespace imageio
