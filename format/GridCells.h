// Where the frames lie in the document a clip opens to: the cells and gap
// bands of a record's grid as its own grid fields give it (as read start
// leaves them, or as an image carries them), in wide arithmetic in which
// nothing wraps. Every host and tool that places or finds a frame in a grid
// document asks here.
#pragma once

#include <cstdint>

#include "format/TrailerRecord.h"

namespace cadrelune {

// A rectangle of the document: columns left to right - 1, rows top to
// bottom - 1.
struct GridRect {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;

    int64_t Columns() const { return right - left; }
    int64_t Rows() const { return bottom - top; }
    bool operator==(const GridRect&) const = default;
};

// What a document point lies in: a frame's cell, a cell past the last frame,
// the gap band after a cell, or nothing of the document.
enum class GridBand : uint8_t { frame, emptyCell, gapBand, outside };

struct GridPoint {
    GridBand band = GridBand::outside;
    int32_t gridRow = 0;
    int32_t gridColumn = 0; // of the cell, or of the cell the gap band follows
    int32_t frame = -1;     // the frame whose cell holds the point, else -1
    int64_t column = 0;     // from the left edge of the cell or band
    int64_t row = 0;        // from the top of the frame block
    int64_t runEnd = 0;     // the document column just past the cell or band
};

// A record's grid: its sizes and its own grid fields, widened.
struct FrameGrid {
    int32_t frameCount = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t separatorRows = 0;
    int32_t columnGap = 0;
    int32_t gridRows = 0;
    int32_t gridColumns = 0;

    // True when the fields describe a grid at all: at least one frame of at
    // least one column and one row of block, no negative rows or gap, and a
    // cell for every frame. Everything below but the sizes asks for it.
    bool IsGrid() const;
    // The one check that a record describes a document of these sizes.
    bool Describes(int64_t columns, int64_t rows) const;

    int32_t BlockHeight() const { return frameHeight + separatorRows; }
    // The rows of a frame as a picture: its picture rows, or its whole block
    // when a frame has none (frameHeight 0, the block all separator rows).
    int32_t PictureRows() const { return frameHeight > 0 ? frameHeight : BlockHeight(); }
    // From the left edge of one grid column to the next.
    int32_t Pitch() const { return frameWidth + columnGap; }
    int64_t DocumentColumns() const;
    int64_t DocumentRows() const { return int64_t{gridRows} * BlockHeight(); }
    int64_t Cells() const { return int64_t{gridRows} * gridColumns; }

    // Cell index in reading order, frame k's for k below frameCount: its
    // frame block, picture and separator rows.
    GridRect Cell(int64_t index) const;
    // The band between the cell at gridRow, gridColumn and the next one to
    // its right (gridColumn below gridColumns - 1).
    GridRect GapBandAfter(int32_t gridRow, int32_t gridColumn) const;
    GridPoint At(int64_t x, int64_t y) const;
};

// The grid a record's own grid fields give.
FrameGrid KeptGrid(const TrailerRecord& record);
// The grid read start gives a trailer (DeriveGrid), whatever it stores.
FrameGrid OpenedGrid(const TrailerRecord& trailer);

} // namespace cadrelune
