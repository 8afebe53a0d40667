// Where a clip's thumbnail puts its frames: the clip's first four, two to a
// row (one alone when the clip has only one), each its picture rows, on one
// sheet, and the picture's size for a longer side. The program's thumbnail
// and the 64-bit thumbnailer lay their sheets out here; each scales the
// sheet's pixels into its picture in its own way.
#pragma once

#include <algorithm>
#include <cstdint>

namespace cadrelune {

// The first frames a thumbnail shows.
constexpr int32_t kThumbnailFrames = 4;

struct ThumbnailSize {
    int32_t width = 0;
    int32_t height = 0;
};

class ThumbnailLayout {
public:
    // frameRows: the rows of a frame as a picture (FrameGrid::PictureRows).
    ThumbnailLayout(int32_t clipFrames, int32_t frameWidth, int32_t frameRows);

    // Frames 0 to Frames() - 1 are shown.
    int32_t Frames() const { return frames_; }
    int64_t Width() const { return int64_t{columns_} * frameWidth_; }
    int64_t Height() const { return int64_t{rows_} * frameRows_; }
    int64_t LongerSide() const { return std::max(Width(), Height()); }
    // Where frame k's top left pixel lies on the sheet.
    int64_t FrameLeft(int32_t k) const { return int64_t{k % columns_} * frameWidth_; }
    int64_t FrameTop(int32_t k) const { return int64_t{k / columns_} * frameRows_; }

    // The picture's sides when the sheet's longer side becomes longer pixels:
    // each side scaled alike and rounded, and at least 1.
    ThumbnailSize ScaledTo(int64_t longer) const;

private:
    int32_t frames_;
    int32_t frameWidth_;
    int32_t frameRows_;
    int32_t columns_;
    int32_t rows_;
};

} // namespace cadrelune
