#include "transferbuffer/TransferLayout.h"

#include <cstring>

namespace transferbuffer {

int64_t TransferLayout::Extent() const
{
    if (Rows() <= 0 || Columns() <= 0) {
        return 0;
    }
    return int64_t{Rows() - 1} * rowStride + int64_t{Columns() - 1} * pixelStride +
           int64_t{lastChannel - firstChannel} * channelStride + 1;
}

bool RectInside(const cadrelune::Rect16& rect, int32_t columns, int32_t rows)
{
    return rect.top >= 0 && rect.left >= 0 && rect.top < rect.bottom && rect.left < rect.right &&
           rect.bottom <= rows && rect.right <= columns;
}

void CopyToBuffer(const TransferLayout& layout, const uint8_t* document, int64_t documentStride, uint8_t* buffer)
{
    const int32_t rows = layout.Rows();
    const int32_t columns = layout.Columns();
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* from = document + (int64_t{layout.rect.top} + r) * documentStride + int64_t{layout.rect.left} * 4;
        uint8_t* to = buffer + int64_t{r} * layout.rowStride;
        if (layout.IsPacked()) {
            std::memcpy(to, from, static_cast<size_t>(columns) * 4);
            continue;
        }
        for (int32_t c = 0; c < columns; ++c) {
            for (int32_t k = layout.firstChannel; k <= layout.lastChannel; ++k) {
                to[int64_t{c} * layout.pixelStride + int64_t{k - layout.firstChannel} * layout.channelStride] =
                    from[c * 4 + k];
            }
        }
    }
}

void CopyFromBuffer(const TransferLayout& layout, const uint8_t* buffer, uint8_t* document, int64_t documentStride)
{
    const int32_t rows = layout.Rows();
    const int32_t columns = layout.Columns();
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* to = document + (int64_t{layout.rect.top} + r) * documentStride + int64_t{layout.rect.left} * 4;
        const uint8_t* from = buffer + int64_t{r} * layout.rowStride;
        if (layout.IsPacked()) {
            std::memcpy(to, from, static_cast<size_t>(columns) * 4);
            continue;
        }
        for (int32_t c = 0; c < columns; ++c) {
            for (int32_t k = layout.firstChannel; k <= layout.lastChannel; ++k) {
                to[c * 4 + k] =
                    from[int64_t{c} * layout.pixelStride + int64_t{k - layout.firstChannel} * layout.channelStride];
            }
        }
    }
}

} // namespace transferbuffer
