#include "format/Grid.h"

#include "host/Int16.h"

namespace cadrelune {

namespace {

// The document is at most this many rows tall; a grid column holds as many
// whole frame blocks as fit.
constexpr int32_t kMostDocumentRows = 30000;
constexpr int32_t kMostDocumentColumns = 32767;
constexpr int16_t kColumnGap = 10;

// The block height summed in 32 bits, as the derivation and the limits take
// it: a sum that would wrap in 16 bits stays out of range.
int32_t WideBlockHeight(const TrailerRecord& record)
{
    return int32_t{record.frameHeight} + int32_t{record.separatorRows};
}

int32_t CeilDivide(int32_t numerator, int32_t denominator)
{
    return numerator / denominator + (numerator % denominator != 0 ? 1 : 0);
}

} // namespace

void DeriveGrid(TrailerRecord& record)
{
    const int32_t blockHeight = WideBlockHeight(record);
    // Outside these heights there is no capacity to divide by; such records are
    // never openable and keep their stored grid.
    if (blockHeight < 1 || blockHeight > kMostDocumentRows) {
        return;
    }
    const int16_t capacity = Low16(kMostDocumentRows / blockHeight);
    record.columnGap = kColumnGap;
    if (record.frameCount > capacity) {
        record.gridColumns = Low16(CeilDivide(record.frameCount, capacity));
        // A column count that wrapped to zero or below (far past any openable
        // record) leaves nothing to divide by.
        record.gridRows = record.gridColumns > 0 ? Low16(CeilDivide(record.frameCount, record.gridColumns)) : 0;
    } else {
        record.gridRows = Low16(record.frameCount);
        record.gridColumns = 1;
    }
}

int16_t DocumentColumns(const TrailerRecord& record)
{
    return Add16(Mul16(record.gridColumns, record.frameWidth),
                 Mul16(Sub16(record.gridColumns, 1), record.columnGap));
}

int16_t DocumentRows(const TrailerRecord& record) { return Mul16(BlockHeight(record), record.gridRows); }

bool IsOpenableTrailer(const TrailerRecord& record)
{
    const int64_t blockHeight = WideBlockHeight(record);
    if (blockHeight < 1 || blockHeight > kMostDocumentRows || record.frameCount < 1 || record.frameWidth < 1) {
        return false;
    }
    // Every byte offset of the file, and the transfer buffer's size, is a
    // signed 32-bit value.
    const int64_t blockBytes = blockHeight * record.frameWidth * 4;
    if (blockBytes > INT32_MAX || (int64_t{record.frameCount} - 1) * blockBytes > INT32_MAX) {
        return false;
    }
    // The document's width is a signed 16-bit value; count the columns without
    // the 16-bit truncation that the stored grid undergoes.
    const int64_t capacity = kMostDocumentRows / blockHeight;
    const int64_t gridColumns = (record.frameCount + capacity - 1) / capacity;
    const int64_t documentColumns = gridColumns * record.frameWidth + (gridColumns - 1) * kColumnGap;
    return documentColumns <= kMostDocumentColumns;
}

} // namespace cadrelune
