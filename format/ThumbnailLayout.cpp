#include "format/ThumbnailLayout.h"

namespace cadrelune {

ThumbnailLayout::ThumbnailLayout(int32_t clipFrames, int32_t frameWidth, int32_t frameRows)
    : frames_(std::min(clipFrames, kThumbnailFrames)),
      frameWidth_(frameWidth),
      frameRows_(frameRows),
      columns_(frames_ == 1 ? 1 : 2),
      rows_((frames_ + 1) / 2)
{
}

ThumbnailSize ThumbnailLayout::ScaledTo(int64_t longer) const
{
    const auto scaled = [&](int64_t side) {
        return static_cast<int32_t>(std::max<int64_t>(1, (side * longer + LongerSide() / 2) / LongerSide()));
    };
    return {scaled(Width()), scaled(Height())};
}

} // namespace cadrelune
