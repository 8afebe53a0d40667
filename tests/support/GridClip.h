// A clip together with the grid that opening it gives, worked out by hand for
// each case (never by the plug-in's derivation), and the document geometry
// the file layout gives that grid: cells of frameWidth x (frameHeight +
// separatorRows) with a 10-pixel gap band after every grid column but the
// last.
#pragma once

#include <cstdint>

#include "support/ClipWriter.h"

namespace testing_support {

struct GridClip {
    ClipShape shape;
    int32_t gridRows;
    int32_t gridColumns;

    int32_t BlockHeight() const { return int32_t{shape.frameHeight} + shape.separatorRows; }
    int32_t Pitch() const { return int32_t{shape.frameWidth} + 10; }
    int32_t DocumentColumns() const { return gridColumns * shape.frameWidth + (gridColumns - 1) * 10; }
    int32_t DocumentRows() const { return gridRows * BlockHeight(); }
    int32_t Cells() const { return gridRows * gridColumns; }
    // An open's transfers: each cell of a band, and each gap band between two.
    int32_t Transfers() const { return gridRows * (2 * gridColumns - 1); }
    int32_t CellLeft(int32_t frame) const { return (frame % gridColumns) * Pitch(); }
    int32_t CellTop(int32_t frame) const { return (frame / gridColumns) * BlockHeight(); }
};

// The clip as a save of it writes it: columnGap 10 and the grid it was
// opened into in the stored grid fields.
inline ClipShape AsSaved(const GridClip& clip)
{
    ClipShape saved = clip.shape;
    saved.storedColumnGap = 10;
    saved.storedGridRows = static_cast<int16_t>(clip.gridRows);
    saved.storedGridColumns = static_cast<int16_t>(clip.gridColumns);
    return saved;
}

} // namespace testing_support
