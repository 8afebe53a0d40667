#include "format/Grid.h"

#include "protocol/Int16.h"

namespace cadrelune {

namespace {

int64_t CeilDivide(int64_t numerator, int64_t denominator) { return (numerator + denominator - 1) / denominator; }

} // namespace

GridShape ComputeGrid(const TrailerRecord& record)
{
    GridShape g;
    // Summed in 32 bits: a block height that would wrap in 16 bits stays out
    // of range.
    g.blockHeight = int32_t{record.frameHeight} + int32_t{record.separatorRows};
    // Outside these heights there is no capacity to divide by.
    if (g.blockHeight < 1 || g.blockHeight > kMostDocumentRows) {
        return g;
    }
    g.capacity = kMostDocumentRows / g.blockHeight;
    if (record.frameCount > g.capacity) {
        g.gridColumns = static_cast<int32_t>(CeilDivide(record.frameCount, g.capacity));
        g.gridRows = static_cast<int32_t>(CeilDivide(record.frameCount, g.gridColumns));
    } else {
        g.gridRows = record.frameCount;
        g.gridColumns = 1;
    }
    g.documentColumns = int64_t{g.gridColumns} * record.frameWidth + int64_t{g.gridColumns - 1} * kColumnGap;
    g.documentRows = int64_t{g.gridRows} * g.blockHeight;
    g.blockBytes = int64_t{g.blockHeight} * record.frameWidth * 4;
    g.frameBlockBytes = g.blockBytes * record.frameCount;
    return g;
}

void DeriveGrid(TrailerRecord& record)
{
    const GridShape grid = ComputeGrid(record);
    // Such records are never openable and keep their stored grid.
    if (grid.capacity == 0) {
        return;
    }
    record.columnGap = kColumnGap;
    record.gridRows = Low16(grid.gridRows);
    record.gridColumns = Low16(grid.gridColumns);
}

int16_t DocumentColumns(const TrailerRecord& record)
{
    return Add16(Mul16(record.gridColumns, record.frameWidth),
                 Mul16(Sub16(record.gridColumns, 1), record.columnGap));
}

int16_t DocumentRows(const TrailerRecord& record) { return Mul16(BlockHeight(record), record.gridRows); }

} // namespace cadrelune
