// The geometry of a clip and of the document it opens to, read from the
// trailer by the benchmark's own programs (independently of the plug-in), so
// that the minimal programs do the same I/O as the plug-in and nothing else.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace bench {

struct ClipGeometry {
    int32_t frames = 0;
    int32_t width = 0;
    int32_t blockRows = 0; // picture plus separator rows
    int32_t gridColumns = 0;
    int32_t gridRows = 0;

    int64_t BlockBytes() const { return int64_t{blockRows} * width * 4; }
    int32_t Columns() const { return gridColumns * width + (gridColumns - 1) * 10; }
    int32_t Rows() const { return gridRows * blockRows; }
    int64_t RowBytes() const { return int64_t{Columns()} * 4; }
};

inline uint32_t Big(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Reads the trailer of the clip open at fd; false when it is not one.
inline bool ReadGeometry(int fd, ClipGeometry& g)
{
    const off_t size = lseek(fd, 0, SEEK_END);
    uint8_t t[36];
    if (size < 36 || pread(fd, t, 36, size - 36) != 36 || Big(t, 4) != 0x54726F76u) {
        return false;
    }
    g.frames = static_cast<int32_t>(Big(t + 4, 4));
    g.width = static_cast<int16_t>(Big(t + 12, 2));
    g.blockRows = static_cast<int16_t>(Big(t + 14, 2)) + static_cast<int16_t>(Big(t + 16, 2));
    if (g.frames < 1 || g.width < 1 || g.blockRows < 1 || g.blockRows > 30000) {
        return false;
    }
    const int32_t capacity = 30000 / g.blockRows;
    if (g.frames > capacity) {
        g.gridColumns = (g.frames + capacity - 1) / capacity;
        g.gridRows = (g.frames + g.gridColumns - 1) / g.gridColumns;
    } else {
        g.gridColumns = 1;
        g.gridRows = g.frames;
    }
    return true;
}

} // namespace bench
