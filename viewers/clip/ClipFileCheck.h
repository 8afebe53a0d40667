// What a clip file's size and its last 36 bytes say about it, before anything
// is sized from its trailer: whether it is a clip at all, whether its trailer
// meets the hosts' rules, and whether the file holds the frame blocks the
// trailer announces. Every program that reads clips without the plug-in asks
// this first, so that none reads or allocates more than the file warrants.
#pragma once

#include <cstdint>
#include <string>

#include "format/Grid.h"
#include "format/TrailerRecord.h"

namespace cadrelune {

enum class ClipFileVerdict : uint8_t {
    clip,          // the frames can be read
    notAClip,      // shorter than a trailer, or no "Trov" where it stands
    outsideFormat, // a trailer whose figures a reader refuses, or frames missing
};

struct ClipFileCheck {
    ClipFileVerdict verdict = ClipFileVerdict::notAClip;
    TrailerRecord record{};
    GridShape grid;
    std::string problem; // the cause, for a message; empty for a clip
};

// lastBytes holds the file's last kTrailerBytes bytes, or is null when the
// file of fileBytes bytes is shorter than a trailer.
ClipFileCheck CheckClipFile(const uint8_t* lastBytes, int64_t fileBytes);
// The same for an open file, from its size and its last bytes: two calls.
ClipFileCheck CheckClipFile(int fd);

// Where frame block k starts in the file.
int64_t FrameBlockOffset(const GridShape& grid, int32_t k);

} // namespace cadrelune
