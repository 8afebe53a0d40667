#include "viewers/thumbnailer/ThumbnailSheet.h"

#include <algorithm>

namespace viewers {

namespace {

// Which picture position a sheet position falls in, scaling sheet to picture.
uint32_t Cover(int64_t position, int64_t sheet, int64_t picture)
{
    return static_cast<uint32_t>(position * picture / sheet);
}

} // namespace

ThumbnailSheet::ThumbnailSheet(int32_t frames, int32_t frameWidth, int32_t frameRows, int32_t size)
    : layout_(frames, frameWidth, frameRows), frameWidth_(frameWidth)
{
    // Scaled down to the size asked for, never up.
    const int64_t longer = std::min<int64_t>(layout_.LongerSide(), std::max(1, size));
    const cadrelune::ThumbnailSize picture = layout_.ScaledTo(longer);
    width_ = picture.width;
    height_ = picture.height;
    targetColumn_.resize(static_cast<size_t>(layout_.Width()));
    for (int64_t x = 0; x < layout_.Width(); ++x) {
        targetColumn_[static_cast<size_t>(x)] = Cover(x, layout_.Width(), width_);
    }
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    sums_.assign(pixels * 4, 0);
    counts_.assign(pixels, 0);
}

void ThumbnailSheet::AddRows(int32_t k, int32_t first, int32_t count, const uint8_t* rows)
{
    const int64_t left = layout_.FrameLeft(k);
    const int64_t top = layout_.FrameTop(k);
    for (int32_t r = 0; r < count; ++r) {
        const size_t targetRow = Cover(top + first + r, layout_.Height(), height_);
        const uint8_t* source = rows + static_cast<size_t>(r) * static_cast<size_t>(frameWidth_) * 4;
        for (int32_t x = 0; x < frameWidth_; ++x, source += 4) {
            const size_t pixel = targetRow * static_cast<size_t>(width_) + targetColumn_[static_cast<size_t>(left + x)];
            for (size_t c = 0; c < 4; ++c) {
                sums_[pixel * 4 + c] += source[c];
            }
            ++counts_[pixel];
        }
    }
}

std::vector<uint8_t> ThumbnailSheet::Picture() const
{
    std::vector<uint8_t> picture(sums_.size(), 0);
    for (size_t pixel = 0; pixel < counts_.size(); ++pixel) {
        const uint64_t count = counts_[pixel];
        for (size_t c = 0; c < 4 && count > 0; ++c) {
            picture[pixel * 4 + c] = static_cast<uint8_t>((sums_[pixel * 4 + c] + count / 2) / count);
        }
    }
    return picture;
}

} // namespace viewers
