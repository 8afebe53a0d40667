// The grid that read start derives from a trailer, and the document it
// describes, against the hand-worked table the format library's own grid is
// held to. Only the trailer is read at read start, so each file here is the
// 36-byte trailer alone.

#include <gtest/gtest.h>

#include "protocol/Selectors.h"
#include "ReadFixture.h"
#include "support/GridCases.h"

namespace {

using namespace cadrelune;
using namespace read_fixture;
using testing_support::GridCase;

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

INSTANTIATE_TEST_SUITE_P(Trailers, GridTable, ::testing::ValuesIn(testing_support::kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
