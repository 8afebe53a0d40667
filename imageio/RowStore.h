// A raster of 4-byte pixels that keeps a window of rows in memory and every
// other row in an unlinked temporary file, so
// that its memory stays bounded whatever the image's size and whatever order
// the rows come in.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "util/UniqueFd.h"

namespace imageio {

class RowStore {
public:
    // At most memoryBytes of rows are held in memory (at least one row).
    // Spilled rows go to a temporary file in spillDirectory, made on first use.
    RowStore(int32_t columns, int32_t rows, int64_t memoryBytes, std::string spillDirectory);
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    // Pixels column to column + count of a row, to or from 4 x count bytes.
    // Rows before the window's first row are gone: Put ignores them and Get
    // gives zero bytes. Rows never written read as zero bytes.
    void Put(int32_t row, int32_t column, const uint8_t* pixels, int32_t count);
    void Get(int32_t row, int32_t column, uint8_t* pixels, int32_t count);

    // Rows before first are no longer needed; the window moves down to it.
    void Slide(int32_t first);

private:
    bool InWindow(int32_t row) const { return row >= first_ && row < first_ + windowRows_; }
    uint8_t* Slot(int32_t row) { return ring_.data() + static_cast<size_t>(row % windowRows_) * rowBytes_; }
    off_t SpillOffset(int32_t row, size_t byteInRow) const
    {
        return static_cast<off_t>(int64_t{row} * rowBytes_) + static_cast<off_t>(byteInRow);
    }
    int SpillFile();

    int32_t rows_;
    int64_t rowBytes_;
    int32_t windowRows_;
    int32_t first_ = 0;
    std::vector<uint8_t> ring_;
    std::vector<bool> spilled_; // a row that went to the file stays there
    std::string spillDirectory_;
    util::UniqueFd spillFd_;
};

// A new temporary file in directory, unlinked at once so that it disappears
// with the process, however it ends, and closed on exec so that no helper
// holds it; throws FileError when none can be made.
util::UniqueFd MakeSpillFile(const std::string& directory);

} // namespace imageio
