// The geometry of a clip and of the document it opens to, read from the
// trailer by the benchmark's own programs (without the plug-in's calls), so
// that the minimal programs do the same I/O as the plug-in and nothing else.
// The rules and the grid are the format library's.
#pragma once

#include <cstdint>
#include <unistd.h>

#include "format/GridCells.h"
#include "format/TrailerBytes.h"
#include "format/TrailerCheck.h"

namespace bench {

struct ClipGeometry {
    cadrelune::FrameGrid grid; // as read start gives it
    int32_t frames = 0;
    int32_t width = 0;
    int32_t blockRows = 0; // picture plus separator rows
    int32_t gridColumns = 0;
    int32_t gridRows = 0;
    int32_t columns = 0;
    int32_t rows = 0;

    int64_t BlockBytes() const { return int64_t{blockRows} * width * 4; }
    int32_t Columns() const { return columns; }
    int32_t Rows() const { return rows; }
    int64_t RowBytes() const { return int64_t{Columns()} * 4; }
    // Where the cell of frame (or empty cell) k starts in the document image.
    int64_t CellOffset(int64_t k) const
    {
        const cadrelune::GridRect cell = grid.Cell(k);
        return cell.top * RowBytes() + cell.left * 4;
    }
};

// Reads the trailer of the clip open at fd; false when it is not one that the
// hosts open.
inline bool ReadGeometry(int fd, ClipGeometry& g)
{
    const off_t size = lseek(fd, 0, SEEK_END);
    uint8_t bytes[cadrelune::kTrailerBytes];
    if (size < cadrelune::kTrailerBytes ||
        pread(fd, bytes, sizeof bytes, size - cadrelune::kTrailerBytes) != static_cast<ssize_t>(sizeof bytes)) {
        return false;
    }
    const cadrelune::TrailerRecord record = cadrelune::DecodeTrailer(bytes);
    if (cadrelune::CheckTrailer(record, cadrelune::kHostRules) != cadrelune::TrailerRule::none) {
        return false;
    }
    g.grid = cadrelune::OpenedGrid(record);
    g.frames = g.grid.frameCount;
    g.width = g.grid.frameWidth;
    g.blockRows = g.grid.BlockHeight();
    g.gridColumns = g.grid.gridColumns;
    g.gridRows = g.grid.gridRows;
    g.columns = static_cast<int32_t>(g.grid.DocumentColumns());
    g.rows = static_cast<int32_t>(g.grid.DocumentRows());
    return true;
}

} // namespace bench
