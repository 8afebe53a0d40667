// Sprite-sheet data as sheet tools and engines write it, read into one form:
// TexturePacker's "frames" hash (in the order of its keys) or array, the same
// from Aseprite with each frame's "duration" and "meta.frameTags", PixiJS's
// "animations" map of frame names, and the program's own sheets (which add
// the clip's record in "meta"). Every field is checked here, in one place,
// before a pixel is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/ClipTiming.h"
#include "imageio/JsonInput.h"

namespace cli {

struct SheetRect {
    int64_t x = 0;
    int64_t y = 0;
    int64_t w = 0;
    int64_t h = 0;
    bool operator==(const SheetRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

struct SheetFrame {
    std::string name;
    SheetRect frame;            // where the picture is in the image (w x h before any rotation)
    bool rotated = false;       // stored turned a quarter clockwise: the image holds h x w
    bool trimmed = false;
    SheetRect spriteSourceSize; // where the picture goes in the full frame
    int64_t sourceW = 0;        // the full frame
    int64_t sourceH = 0;
    int32_t durationMs = 0;     // 0: not given
};

struct SheetData {
    std::vector<SheetFrame> frames; // in the data's order
    std::vector<imageio::FrameTag> tags;     // Aseprite's frameTags
    // PixiJS's animations: a name and its frames (indexes into frames).
    std::vector<std::pair<std::string, std::vector<int32_t>>> animations;
    imageio::InputJson json; // the whole document, for what a reader needs besides the frames
};

// The sheet data in path: each frame's rectangles and sizes checked against
// one another and, when the image's size is given (above 0), against the
// image; throws Failure naming the field and what is wrong.
SheetData ReadSheetData(const std::string& path, int64_t imageWidth, int64_t imageHeight);

// The frames in the order of a tag (Aseprite's frameTags, by its direction)
// or of a PixiJS animation of that name; throws Failure (usage) naming the
// tags there are when there is none of that name.
std::vector<int32_t> TagOrder(const SheetData& sheet, const std::string& tag, const std::string& path);

} // namespace cli
