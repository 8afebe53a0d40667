// The picture a file manager shows for a clip: its first frames as the
// thumbnail's layout places them, scaled down (never up) so that the longer
// side is at most the size asked for. Frames are added a band of rows at a
// time, each source pixel counted into the one picture pixel that covers it,
// so memory is the picture and one band whatever the clip's size.
#pragma once

#include <cstdint>
#include <vector>

#include "format/ThumbnailLayout.h"

namespace viewers {

class ThumbnailSheet {
public:
    ThumbnailSheet(int32_t frames, int32_t frameWidth, int32_t frameRows, int32_t size);

    int32_t Frames() const { return layout_.Frames(); }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // Rows first to first + count - 1 of frame k (k < Frames()), RGBA.
    void AddRows(int32_t k, int32_t first, int32_t count, const uint8_t* rows);

    // The picture, RGBA, Width() x Height(): each pixel the rounded mean of
    // the source pixels it covers (transparent where no frame lies).
    std::vector<uint8_t> Picture() const;

private:
    cadrelune::ThumbnailLayout layout_;
    int32_t frameWidth_;
    int32_t width_;
    int32_t height_;
    std::vector<uint32_t> targetColumn_; // for each sheet column, its picture column
    std::vector<uint64_t> sums_;         // four per picture pixel
    std::vector<uint32_t> counts_;
};

} // namespace viewers
