#include "hostlib/Document.h"

#include <cstring>

namespace hostlib {

MemoryDocument::MemoryDocument(int32_t columns, int32_t rows) { Describe(columns, rows); }

bool MemoryDocument::Describe(int32_t columns, int32_t rows)
{
    // A refused size leaves the previous document and its pixels in place.
    if (columns < 0 || rows < 0) {
        return false;
    }
    columns_ = columns;
    rows_ = rows;
    // Discards earlier pixels, even at an unchanged size, and may move the storage, so pointers
    // from Pixel don't outlast this.
    pixels_.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows) * 4, kUntouched);
    return true;
}

int16_t MemoryDocument::Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer)
{
    if (!transferbuffer::RectInside(layout.rect, columns_, rows_)) {
        return kHostErrorParameter;
    }
    transferbuffer::CopyFromBuffer(layout, buffer, pixels_.data(), int64_t{columns_} * 4);
    return 0;
}

int16_t MemoryDocument::Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer)
{
    if (!transferbuffer::RectInside(layout.rect, columns_, rows_)) {
        return kHostErrorParameter;
    }
    transferbuffer::CopyToBuffer(layout, pixels_.data(), int64_t{columns_} * 4, buffer);
    return 0;
}

} // namespace hostlib
