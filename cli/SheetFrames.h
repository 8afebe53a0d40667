// A sprite sheet's frames as the frames of a new clip: the picture cut from
// the sheet's image at each rectangle its data gives (or each cell of a plain
// grid), trimmed pictures put back at their full size on transparent
// margins, rotated ones turned back, in the data's order or a tag's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/FrameSources.h"

namespace cli {

struct SheetOptions {
    std::string image;     // the sheet's PNG
    std::string data;      // its JSON; empty: a grid of cells
    int32_t cellWidth = 0; // the grid's cells, from the top left, row by row
    int32_t cellHeight = 0;
    int32_t count = 0;     // 0: every cell
    std::string tag;       // the frames of this tag or animation only
    bool fillAlpha = false;
    int64_t imageMemory = 0;
};

// Throws Failure naming what is wrong: a rectangle outside the image,
// frames that overlap or differ in size, a count of cells the image does not
// hold.
std::unique_ptr<FrameSource> SheetPictures(const SheetOptions& options);

// "WxH" as two sizes of 1..32767, or nothing.
std::optional<std::pair<int32_t, int32_t>> ParseCellSize(const std::string& text);

} // namespace cli
