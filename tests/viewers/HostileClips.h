// Clips every 64-bit reader must refuse, each with the words of the format
// library's message that name the cause, written from the file layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/ClipWriter.h"

namespace viewers_tests {

struct HostileClip {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* cause; // part of the message
    bool isClip;       // a trailer with the signature: a clip, damaged
};

inline std::vector<HostileClip> HostileClips()
{
    using namespace testing_support;
    std::vector<HostileClip> clips;
    clips.push_back({"short", {'T', 'r', 'o', 'v', 0, 0, 0, 1}, "fewer than the 36 of a trailer", false});
    ClipShape unsigned_ = Clip(2, 4, 3, 1);
    unsigned_.signature[3] = 'w';
    clips.push_back({"signature", ClipBytes(unsigned_), "signature \"Trov\"", false});
    clips.push_back({"zeroWidth", ClipBytes(Clip(2, 0, 3, 1)), "frameWidth 0", true});
    clips.push_back({"tallBlock", TrailerFileBytes(Clip(1, 4, 30000, 1)), "block height", true});
    clips.push_back({"noFrames", TrailerFileBytes(Clip(0, 4, 3, 1)), "frameCount 0", true});
    clips.push_back({"negativeRows", TrailerFileBytes(Clip(1, 4, -4, 8)), "a negative frameHeight", true});
    // Sizes whose products pass 32 bits: a frame count no grid holds, and a
    // single block of 32767 x 30000 pixels.
    clips.push_back({"hugeFrameCount", TrailerFileBytes(Clip(INT32_MAX, 1, 1, 0)), "787403 columns wide", true});
    clips.push_back({"blockPast4GiB", TrailerFileBytes(Clip(1, 32767, 30000, 0)), "would take 3932040000 bytes", true});
    // Frames past what the format addresses, and frames the file does not
    // hold: refused before a single frame is allocated or read.
    clips.push_back({"blocksPast2GiB", TrailerFileBytes(Clip(600, 1000, 1000, 0)), "more than the 2 GiB", true});
    clips.push_back({"framesPastFile", TrailerFileBytes(Clip(100, 100, 100, 0)),
                     "truncated frame data: 4000000 bytes are missing", true});
    clips.push_back({"truncated", [] {
                         std::vector<uint8_t> bytes = ClipBytes(Clip(3, 8, 6, 2), 36);
                         bytes.erase(bytes.end() - 46, bytes.end() - 36); // the last frame's last bytes
                         return bytes;
                     }(),
                     "truncated frame data: 10 bytes are missing", true});
    return clips;
}

} // namespace viewers_tests
