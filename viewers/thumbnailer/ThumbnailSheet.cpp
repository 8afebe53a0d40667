#include "viewers/thumbnailer/ThumbnailSheet.h"

#include <algorithm>

namespace viewers {

namespace {

// The picture's side for a sheet side, when the longer sheet side becomes
// longer picture side (rounded, at least 1).
int32_t Scaled(int64_t side, int64_t longer, int64_t target)
{
    return static_cast<int32_t>(std::max<int64_t>(1, (side * target + longer / 2) / longer));
}

// Which picture position a sheet position falls in, scaling sheet to picture.
uint32_t Cover(int64_t position, int64_t sheet, int64_t picture)
{
    return static_cast<uint32_t>(position * picture / sheet);
}

} // namespace

ThumbnailSheet::ThumbnailSheet(int32_t frames, int32_t frameWidth, int32_t frameRows, int32_t size)
    : frames_(std::min(frames, kSheetFrames)),
      frameWidth_(frameWidth),
      frameRows_(frameRows),
      sheetWidth_((frames_ == 1 ? 1 : 2) * frameWidth),
      sheetHeight_((frames_ + 1) / 2 * frameRows)
{
    const int64_t longer = std::max(sheetWidth_, sheetHeight_);
    const int64_t target = std::min<int64_t>(longer, std::max(1, size));
    width_ = Scaled(sheetWidth_, longer, target);
    height_ = Scaled(sheetHeight_, longer, target);
    targetColumn_.resize(static_cast<size_t>(sheetWidth_));
    for (int32_t x = 0; x < sheetWidth_; ++x) {
        targetColumn_[static_cast<size_t>(x)] = Cover(x, sheetWidth_, width_);
    }
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    sums_.assign(pixels * 4, 0);
    counts_.assign(pixels, 0);
}

void ThumbnailSheet::AddRows(int32_t k, int32_t first, int32_t count, const uint8_t* rows)
{
    const int32_t left = k % 2 * frameWidth_;
    const int32_t top = k / 2 * frameRows_;
    for (int32_t r = 0; r < count; ++r) {
        const size_t targetRow = Cover(top + first + r, sheetHeight_, height_);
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
