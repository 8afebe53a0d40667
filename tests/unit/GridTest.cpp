// The grid that read start derives from a trailer: the fewest columns that
// keep a column within 30000 rows, the frames then spread evenly over the
// grid rows. Only the trailer is read at read start, so each file here is the
// 36-byte trailer alone.

#include <gtest/gtest.h>

#include <ostream>

#include "protocol/Selectors.h"
#include "ReadFixture.h"

namespace {

using namespace cadrelune;
using namespace read_fixture;

struct GridCase {
    const char* name;
    GridClip clip; // with the grid worked out by hand
};

const GridCase kGrids[] = {
    // Blocks of 256 rows: 117 to a column.
    {"h256_100_frames", {Clip(100, 320, 240, 16), 100, 1}},
    {"h256_117_frames", {Clip(117, 320, 240, 16), 117, 1}},
    {"h256_118_frames", {Clip(118, 320, 240, 16), 59, 2}},
    {"h256_300_frames", {Clip(300, 320, 240, 16), 100, 3}},
    {"h256_3000_frames", {Clip(3000, 320, 240, 16), 116, 26}},
    // Blocks of 10000 rows: 3 to a column.
    {"h10000_7_frames", {Clip(7, 20, 9000, 1000), 3, 3}},
    {"h10000_5_frames", {Clip(5, 20, 10000, 0), 3, 2}},
    // Blocks of 30000 rows: 1 to a column.
    {"h30000_2_frames", {Clip(2, 20, 29999, 1), 1, 2}},
    // Blocks of 1 row: 30000 to a column.
    {"h1_30000_frames", {Clip(30000, 20, 1, 0), 30000, 1}},
    {"h1_30001_frames", {Clip(30001, 20, 0, 1), 15001, 2}},
    {"one_frame", {Clip(1, 20, 7, 3), 1, 1}},
};

// Tests are listed by the case's name, not its bytes.
void PrintTo(const GridCase& c, std::ostream* out) { *out << c.name; }

class GridTable : public ReadTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GridTable, ReadStartDerivesTheGridAndDescribesItsDocument)
{
    const GridClip& clip = GetParam().clip;
    read_fixture::ClipShape fields = clip.shape;
    fields.storedColumnGap = 0;
    fields.storedGridRows = 5;
    fields.storedGridColumns = 7;
    UseBytes(std::string(GetParam().name) + ".cdl", testing_support::TrailerFileBytes(fields));

    ASSERT_EQ(host.Call(selectorReadPrepare), 0);
    ASSERT_EQ(host.Call(selectorReadStart), 0);
    EXPECT_EQ(KeptBytes(), read_fixture::KeptRecordBytes({fields, clip.gridRows, clip.gridColumns}));
    EXPECT_EQ(host.Block().imageRows, clip.DocumentRows());
    EXPECT_EQ(host.Block().imageColumns, clip.DocumentColumns());
    EXPECT_LE(clip.DocumentRows(), 30000);
    EXPECT_LT(clip.Cells() - clip.shape.frameCount, clip.gridColumns); // empty cells only in the last row
    EXPECT_EQ(host.Call(selectorReadFinish), 0);
}

INSTANTIATE_TEST_SUITE_P(Trailers, GridTable, ::testing::ValuesIn(kGrids),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
