// The host's side of one transfer buffer: its layout as the plug-in describes
// it in the HostParamBlock, and the copies between it and a document's rows
// of 4-byte pixels. Everything that holds pixels for a host (the host
// library's documents, the banded raster of image files) moves them with
// these, so a pixel's way between the file and the image is one copy.
#pragma once

#include <cstdint>

#include "protocol/HostRecords.h"

namespace transferbuffer {

// The buffer layout of one transfer.
struct TransferLayout {
    cadrelune::Rect16 rect;
    int32_t rowStride;
    int32_t pixelStride;
    int32_t channelStride;
    int32_t firstChannel;
    int32_t lastChannel;

    int32_t Rows() const { return int32_t{rect.bottom} - int32_t{rect.top}; }
    int32_t Columns() const { return int32_t{rect.right} - int32_t{rect.left}; }
    // Bytes from the first byte of the buffer to one past the last byte the
    // layout touches; 0 for an empty rectangle.
    int64_t Extent() const;
    // Whole pixels of four bytes, channels 0 to 3 in order: the layout the
    // plug-in always describes, in which a row moves with one copy.
    bool IsPacked() const { return pixelStride == 4 && channelStride == 1 && firstChannel == 0 && lastChannel == 3; }
};

// True when the rectangle is non-empty and lies inside columns x rows.
bool RectInside(const cadrelune::Rect16& rect, int32_t columns, int32_t rows);

// Copies the channels of one transfer between a document of 4 bytes per
// pixel (rows at documentStride bytes) and the buffer, in either direction.
void CopyToBuffer(const TransferLayout& layout, const uint8_t* document, int64_t documentStride, uint8_t* buffer);
void CopyFromBuffer(const TransferLayout& layout, const uint8_t* buffer, uint8_t* document, int64_t documentStride);

} // namespace transferbuffer
