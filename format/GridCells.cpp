#include "format/GridCells.h"

#include "format/Grid.h"

namespace cadrelune {

bool FrameGrid::IsGrid() const
{
    return frameCount >= 1 && frameWidth >= 1 && frameHeight >= 0 && separatorRows >= 0 && BlockHeight() >= 1 &&
           columnGap >= 0 && gridRows >= 1 && gridColumns >= 1 && Cells() >= frameCount;
}

bool FrameGrid::Describes(int64_t columns, int64_t rows) const
{
    return IsGrid() && DocumentColumns() == columns && DocumentRows() == rows;
}

int64_t FrameGrid::DocumentColumns() const
{
    return int64_t{gridColumns} * frameWidth + (int64_t{gridColumns} - 1) * columnGap;
}

GridRect FrameGrid::Cell(int64_t index) const
{
    const int64_t left = index % gridColumns * Pitch();
    const int64_t top = index / gridColumns * BlockHeight();
    return {left, top, left + frameWidth, top + BlockHeight()};
}

GridRect FrameGrid::GapBandAfter(int32_t gridRow, int32_t gridColumn) const
{
    const int64_t left = int64_t{gridColumn} * Pitch() + frameWidth;
    const int64_t top = int64_t{gridRow} * BlockHeight();
    return {left, top, left + columnGap, top + BlockHeight()};
}

GridPoint FrameGrid::At(int64_t x, int64_t y) const
{
    GridPoint p;
    if (x < 0 || y < 0 || x >= DocumentColumns() || y >= DocumentRows()) {
        return p;
    }
    p.gridRow = static_cast<int32_t>(y / BlockHeight());
    p.row = y % BlockHeight();
    p.gridColumn = static_cast<int32_t>(x / Pitch());
    const int64_t within = x % Pitch();
    const int64_t cellLeft = int64_t{p.gridColumn} * Pitch();
    if (within >= frameWidth) {
        p.band = GridBand::gapBand;
        p.column = within - frameWidth;
        p.runEnd = cellLeft + Pitch();
        return p;
    }
    const int64_t index = int64_t{p.gridRow} * gridColumns + p.gridColumn;
    p.band = index < frameCount ? GridBand::frame : GridBand::emptyCell;
    p.frame = index < frameCount ? static_cast<int32_t>(index) : -1;
    p.column = within;
    p.runEnd = cellLeft + frameWidth;
    return p;
}

FrameGrid KeptGrid(const TrailerRecord& record)
{
    return {record.frameCount, record.frameWidth,  record.frameHeight, record.separatorRows,
            record.columnGap,  record.gridRows,    record.gridColumns};
}

FrameGrid OpenedGrid(const TrailerRecord& trailer)
{
    TrailerRecord opened = trailer;
    DeriveGrid(opened);
    return KeptGrid(opened);
}

} // namespace cadrelune
