// A clip's frames as the viewers show them, for every 64-bit reader (the
// thumbnailer, the gdk-pixbuf loader, the Qt plug-in, the Python module):
// each frame is its picture rows (the whole block when a frame has none), top
// row first, four 8-bit channels in the order red, green, blue, alpha. A
// frame is read on its own, where the clip format library places its block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/ClipFile.h"

namespace viewers {

// A clip stores no frame rate: viewers play it at 10 frames a second.
constexpr int32_t kFrameDelayMilliseconds = 100;

class ClipFrames {
public:
    // From a check whose verdict is clip.
    explicit ClipFrames(const cadrelune::ClipFileCheck& check);

    int32_t Count() const { return count_; }
    int32_t Width() const { return width_; }
    int32_t Rows() const { return rows_; }
    size_t RowBytes() const { return static_cast<size_t>(width_) * 4; }
    size_t FrameBytes() const { return RowBytes() * static_cast<size_t>(rows_); }
    // Where frame k's first row starts in the file.
    int64_t Offset(int32_t k) const { return cadrelune::FrameBlockOffset(grid_, k); }

    // Reads frame k (0 <= k < Count()) from the clip open at fd into pixels,
    // FrameBytes() of them; false, with errno set, when the file ends early
    // or cannot be read.
    bool Read(int fd, int32_t k, uint8_t* pixels) const { return ReadRows(fd, k, 0, rows_, pixels); }
    // The same for rows first to first + count - 1 of frame k, RowBytes()
    // each: a reader that shows less than a frame holds less than a frame.
    bool ReadRows(int fd, int32_t k, int32_t first, int32_t count, uint8_t* pixels) const;

private:
    cadrelune::GridShape grid_;
    int32_t count_;
    int32_t width_;
    int32_t rows_;
};

} // namespace viewers
