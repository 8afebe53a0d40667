// The grid the format library derives from a record, against the hand-worked
// table the plug-in's read start is held to as well: the grid, the document
// in wide arithmetic and in the host's 16-bit arithmetic, and the record as
// reading keeps it. A block height outside 1 to 30000 rows has no grid.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format/Grid.h"
#include "format/TrailerBytes.h"
#include "support/GridCases.h"

namespace {

using cadrelune::GridShape;
using cadrelune::TrailerRecord;
using testing_support::ClipShape;
using testing_support::GridCase;

// The record as a file stores it, decoded from the tests' own trailer bytes.
TrailerRecord StoredRecord(const ClipShape& shape)
{
    const std::vector<uint8_t> file = testing_support::TrailerFileBytes(shape);
    uint8_t bytes[cadrelune::kTrailerBytes];
    std::memcpy(bytes, file.data(), sizeof bytes);
    return cadrelune::DecodeTrailer(bytes);
}

std::vector<uint8_t> MemoryBytes(const TrailerRecord& record)
{
    const auto* first = reinterpret_cast<const uint8_t*>(&record);
    return {first, first + sizeof record};
}

// Grid fields a file may store: the derivation never looks at them.
ClipShape WithStrayGrid(ClipShape shape)
{
    shape.storedColumnGap = 0;
    shape.storedGridRows = 5;
    shape.storedGridColumns = 7;
    return shape;
}

class RecordGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(RecordGrid, TheGridAndItsDocumentAreTheHandWorkedOnes)
{
    const testing_support::GridClip& clip = GetParam().clip;
    const GridShape grid = cadrelune::ComputeGrid(StoredRecord(WithStrayGrid(clip.shape)));
    EXPECT_EQ(grid.blockHeight, clip.BlockHeight());
    EXPECT_EQ(grid.capacity, 30000 / clip.BlockHeight());
    EXPECT_EQ(grid.gridRows, clip.gridRows);
    EXPECT_EQ(grid.gridColumns, clip.gridColumns);
    EXPECT_EQ(grid.documentColumns, clip.DocumentColumns());
    EXPECT_EQ(grid.documentRows, clip.DocumentRows());
    EXPECT_EQ(grid.blockBytes, testing_support::BlockBytes(clip.shape));
    EXPECT_EQ(grid.frameBlockBytes, testing_support::BlockBytes(clip.shape) * clip.shape.frameCount);
}

TEST_P(RecordGrid, DeriveGridLeavesTheRecordAsReadingKeepsIt)
{
    const testing_support::GridClip& clip = GetParam().clip;
    TrailerRecord record = StoredRecord(WithStrayGrid(clip.shape));
    cadrelune::DeriveGrid(record);
    EXPECT_EQ(MemoryBytes(record), testing_support::KeptRecordBytes(clip.shape, clip.gridRows, clip.gridColumns));
    // Every document here is within 16 bits, so the host's arithmetic agrees.
    EXPECT_EQ(cadrelune::DocumentColumns(record), clip.DocumentColumns());
    EXPECT_EQ(cadrelune::DocumentRows(record), clip.DocumentRows());
}

INSTANTIATE_TEST_SUITE_P(Trailers, RecordGrid, ::testing::ValuesIn(testing_support::kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoGridCase {
    const char* name;
    int16_t frameHeight, separatorRows;
    int32_t blockHeight; // summed without wrapping
};

const NoGridCase kNoGrid[] = {
    {"empty_block", 0, 0, 0},
    {"negative_block", -5, 2, -3},
    {"block_of_30001_rows", 30000, 1, 30001},
    {"sum_past_16_bits", 32767, 32767, 65534}, // 16-bit sum: -2
};

class RecordWithoutGrid : public ::testing::TestWithParam<NoGridCase> {};

TEST_P(RecordWithoutGrid, ABlockHeightOutsideTheColumnHasNoGridAndKeepsTheStoredOne)
{
    const NoGridCase& c = GetParam();
    ClipShape shape = testing_support::Clip(3, 20, c.frameHeight, c.separatorRows);
    shape.storedColumnGap = 4;
    shape.storedGridRows = 5;
    shape.storedGridColumns = 6;
    TrailerRecord record = StoredRecord(shape);
    const GridShape grid = cadrelune::ComputeGrid(record);
    EXPECT_EQ(grid.blockHeight, c.blockHeight);
    EXPECT_EQ(grid.capacity, 0);
    EXPECT_EQ(grid.gridRows, 0);
    EXPECT_EQ(grid.gridColumns, 0);
    cadrelune::DeriveGrid(record);
    EXPECT_EQ(record.columnGap, 4);
    EXPECT_EQ(record.gridRows, 5);
    EXPECT_EQ(record.gridColumns, 6);
}

INSTANTIATE_TEST_SUITE_P(Trailers, RecordWithoutGrid, ::testing::ValuesIn(kNoGrid),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
