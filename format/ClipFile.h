// A clip file as a program finds it on disk: its trailer read from its last
// 36 bytes, and what those bytes and the file's size say before anything is
// sized from the trailer: whether it is a clip at all, whether its trailer
// meets the hosts' rules, and whether the file holds the frame blocks the
// trailer announces. Every host, and every program that reads clips without
// the plug-in, asks this first, so that none reads or allocates more than the
// file warrants. (The plug-in reads its file through the host's calls and
// links none of this.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/Grid.h"
#include "format/TrailerCheck.h"
#include "format/TrailerRecord.h"

namespace cadrelune {

enum class ClipFileVerdict : uint8_t {
    clip,          // the frames can be read
    notAClip,      // shorter than a trailer, or no "Trov" where it stands
    outsideFormat, // a trailer whose figures a reader refuses, or frames missing
};

struct ClipFileCheck {
    ClipFileVerdict verdict = ClipFileVerdict::notAClip;
    int64_t fileBytes = 0;
    bool trailerRead = false; // the file holds a trailer's bytes, decoded into record
    TrailerRecord record{};
    // The first of the hosts' rules the trailer breaks (signature when none
    // was read); none for a clip and for one whose frame data is cut short.
    TrailerRule rule = TrailerRule::signature;
    GridShape grid;
    std::string problem; // the cause, for a message; empty for a clip
};

// The trailer of the open file fd, of fileBytes bytes (set from the file);
// nothing when the file is shorter than a trailer or cannot be read.
std::optional<TrailerRecord> ReadFileTrailer(int fd, int64_t* fileBytes);

// lastBytes holds the file's last kTrailerBytes bytes, or is null when the
// file of fileBytes bytes is shorter than a trailer.
ClipFileCheck CheckClipFile(const uint8_t* lastBytes, int64_t fileBytes);
// The same for an open file, from its size and its last bytes: two calls.
ClipFileCheck CheckClipFile(int fd);

// Where frame block k starts in the file.
int64_t FrameBlockOffset(const GridShape& grid, int32_t k);

} // namespace cadrelune
