// Where the host keeps a document's pixels; advanceTransfer moves them
// between it and the transfer buffer (transferbuffer/).
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/HostErrors.h"
#include "transferbuffer/TransferLayout.h"

namespace hostlib {

using transferbuffer::TransferLayout;

// A document as a host holds it: its description (what a save check reads)
// and the pixels that transfers move.
class Document {
public:
    virtual ~Document() = default;

    int16_t colourMode = 3;
    int16_t bitsPerChannel = 8;
    int16_t channelCount = 4;

    virtual int32_t Columns() const = 0;
    virtual int32_t Rows() const = 0;

    // Read start has described a new document; answers false when the host
    // cannot hold one of that size.
    virtual bool Describe(int32_t columns, int32_t rows) = 0;
    // Reading: the host takes the buffer's pixels into the document.
    virtual int16_t Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) = 0;
    // Writing: the host fills the buffer with the document's pixels.
    virtual int16_t Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer) = 0;
};

// A document held whole in memory, four 8-bit channels per pixel.
class MemoryDocument : public Document {
public:
    MemoryDocument() = default;
    MemoryDocument(int32_t columns, int32_t rows);

    int32_t Columns() const override { return columns_; }
    int32_t Rows() const override { return rows_; }
    bool Describe(int32_t columns, int32_t rows) override;
    int16_t Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) override;
    int16_t Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer) override;

    uint8_t* Pixel(int32_t column, int32_t row) { return &pixels_[Offset(column, row)]; }
    const uint8_t* Pixel(int32_t column, int32_t row) const { return &pixels_[Offset(column, row)]; }
    std::vector<uint8_t>& Pixels() { return pixels_; }
    const std::vector<uint8_t>& Pixels() const { return pixels_; }

    // Bytes every pixel holds before any transfer, so that a cell the plug-in
    // never delivered shows.
    static constexpr uint8_t kUntouched = 0x77;

private:
    size_t Offset(int32_t column, int32_t row) const
    {
        return (static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column)) * 4;
    }

    int32_t columns_ = 0;
    int32_t rows_ = 0;
    std::vector<uint8_t> pixels_;
};

// The document callbacks' error codes, among the host's others.
using cadrelune::kHostErrorNoMemory;
using cadrelune::kHostErrorParameter;

// A document that an open fills and nothing reads back: it takes the size
// read start describes and refuses every fetch.
class OpenedDocument : public Document {
public:
    int32_t Columns() const override { return columns_; }
    int32_t Rows() const override { return rows_; }
    bool Describe(int32_t columns, int32_t rows) override
    {
        columns_ = columns;
        rows_ = rows;
        return true;
    }
    int16_t Fetch(const transferbuffer::TransferLayout&, uint8_t*) override { return kHostErrorParameter; }

private:
    int32_t columns_ = 0;
    int32_t rows_ = 0;
};

} // namespace hostlib
