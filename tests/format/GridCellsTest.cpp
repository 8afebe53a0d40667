// The cells, gap bands and points of a record's grid, against figures worked
// out by hand from the layout: cells of frameWidth x (frameHeight +
// separatorRows) in reading order, a columnGap-wide band after every grid
// column but the last. Alongside, the records whose grid fields describe no
// grid, and documents a sound grid is not the grid of.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "format/GridCells.h"

namespace {

using cadrelune::FrameGrid;
using cadrelune::GridBand;
using cadrelune::GridPoint;
using cadrelune::GridRect;

struct CellCase {
    int64_t index;
    GridRect rect;
};

struct PointCase {
    int64_t x, y;
    GridBand band;
    int32_t gridRow, gridColumn, frame;
    int64_t column, row, runEnd;
};

struct GeometryCase {
    const char* name;
    FrameGrid grid; // frames, width, height, separator, gap, grid rows, grid columns
    int32_t blockHeight, pitch;
    int64_t columns, rows;
    std::vector<CellCase> cells;
    std::vector<PointCase> points;
};

void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }

const GeometryCase kGeometry[] = {
    // 5 frames of 4 x 3 and 1 separator row in 2 grid rows of 3: blocks of 4
    // rows, 14 columns from one grid column to the next, 3 x 4 + 2 x 10 = 32
    // columns, 2 x 4 = 8 rows; cell 5 is empty.
    {"five_frames_two_rows",
     {5, 4, 3, 1, 10, 2, 3},
     4, 14, 32, 8,
     {{0, {0, 0, 4, 4}}, {2, {28, 0, 32, 4}}, {4, {14, 4, 18, 8}}, {5, {28, 4, 32, 8}}},
     {{0, 0, GridBand::frame, 0, 0, 0, 0, 0, 4},
      {3, 3, GridBand::frame, 0, 0, 0, 3, 3, 4},
      {4, 0, GridBand::gapBand, 0, 0, -1, 0, 0, 14},
      {13, 7, GridBand::gapBand, 1, 0, -1, 9, 3, 14},
      {14, 5, GridBand::frame, 1, 1, 4, 0, 1, 18},
      {27, 2, GridBand::gapBand, 0, 1, -1, 9, 2, 28},
      {31, 6, GridBand::emptyCell, 1, 2, -1, 3, 2, 32},
      {32, 0, GridBand::outside, 0, 0, -1, 0, 0, 0},
      {0, 8, GridBand::outside, 0, 0, -1, 0, 0, 0},
      {-1, 0, GridBand::outside, 0, 0, -1, 0, 0, 0}}},
    // One grid column: no gap band, the document one cell wide.
    {"one_column",
     {3, 6, 2, 0, 10, 3, 1},
     2, 16, 6, 6,
     {{1, {0, 2, 6, 4}}, {2, {0, 4, 6, 6}}},
     {{5, 5, GridBand::frame, 2, 0, 2, 5, 1, 6}, {6, 0, GridBand::outside, 0, 0, -1, 0, 0, 0}}},
    // No gap: the cells touch, 2 columns from one grid column to the next.
    {"no_gap",
     {3, 2, 1, 1, 0, 1, 3},
     2, 2, 6, 2,
     {{1, {2, 0, 4, 2}}},
     {{2, 1, GridBand::frame, 0, 1, 1, 0, 1, 4}, {5, 0, GridBand::frame, 0, 2, 2, 1, 0, 6}}},
    // Past 16 bits: 2 x 32767 + 10 = 65544 columns, cell 1 from 32777.
    {"wider_than_16_bits",
     {2, 32767, 1, 0, 10, 1, 2},
     1, 32777, 65544, 1,
     {{1, {32777, 0, 65544, 1}}},
     {{65543, 0, GridBand::frame, 0, 1, 1, 32766, 0, 65544},
      {32770, 0, GridBand::gapBand, 0, 0, -1, 3, 0, 32777}}},
    // Every field at its largest: 32767 x 32767 + 32766 x 32767 = 2147319811
    // columns, 32767 x 65534 = 2147352578 rows: the largest a record can
    // describe, far past 16 bits and just inside 31.
    {"largest_fields",
     {32767, 32767, 32767, 32767, 32767, 32767, 32767},
     65534, 65534, 2147319811, 2147352578,
     {{32766, {2147287044, 0, 2147319811, 65534}}},
     {{2147319810, 2147352577, GridBand::emptyCell, 32766, 32766, -1, 32766, 65533, 2147319811},
      {2147254277, 0, GridBand::gapBand, 0, 32765, -1, 0, 0, 2147287044}}},
};

class GridGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GridGeometry, SizesCellsAndPointsAreTheHandWorkedOnes)
{
    const GeometryCase& c = GetParam();
    ASSERT_TRUE(c.grid.IsGrid());
    EXPECT_EQ(c.grid.BlockHeight(), c.blockHeight);
    EXPECT_EQ(c.grid.Pitch(), c.pitch);
    EXPECT_EQ(c.grid.DocumentColumns(), c.columns);
    EXPECT_EQ(c.grid.DocumentRows(), c.rows);
    EXPECT_TRUE(c.grid.Describes(c.columns, c.rows));
    for (const CellCase& cell : c.cells) {
        EXPECT_EQ(c.grid.Cell(cell.index), cell.rect) << "cell " << cell.index;
    }
    for (const PointCase& p : c.points) {
        SCOPED_TRACE(testing::Message() << "x " << p.x << ", y " << p.y);
        const GridPoint at = c.grid.At(p.x, p.y);
        EXPECT_EQ(at.band, p.band);
        if (p.band == GridBand::outside) {
            continue;
        }
        EXPECT_EQ(at.gridRow, p.gridRow);
        EXPECT_EQ(at.gridColumn, p.gridColumn);
        EXPECT_EQ(at.frame, p.frame);
        EXPECT_EQ(at.column, p.column);
        EXPECT_EQ(at.row, p.row);
        EXPECT_EQ(at.runEnd, p.runEnd);
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, GridGeometry, ::testing::ValuesIn(kGeometry),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GridGeometry, AGapBandLiesBetweenTwoCellsOfItsGridRow)
{
    const FrameGrid grid{5, 4, 3, 1, 10, 2, 3};
    EXPECT_EQ(grid.GapBandAfter(0, 0), (GridRect{4, 0, 14, 4}));
    EXPECT_EQ(grid.GapBandAfter(1, 1), (GridRect{18, 4, 28, 8}));
}


// A frame shown as a picture is its picture rows; a frame of no picture rows
// shows its whole block rather than nothing.
TEST(GridGeometry, AFramesPictureIsItsPictureRowsOrItsWholeBlock)
{
    EXPECT_EQ((FrameGrid{5, 4, 3, 1, 10, 2, 3}.PictureRows()), 3);
    EXPECT_EQ((FrameGrid{5, 4, 3, 0, 10, 2, 3}.PictureRows()), 3);
    EXPECT_EQ((FrameGrid{5, 4, 0, 7, 10, 1, 5}.PictureRows()), 7);
}
TEST(GridGeometry, TheOpenedGridIsDerivedWhateverTheTrailerStores)
{
    cadrelune::TrailerRecord trailer{};
    trailer.frameCount = 118;
    trailer.frameWidth = 320;
    trailer.frameHeight = 240;
    trailer.separatorRows = 16;
    trailer.columnGap = 3;
    trailer.gridRows = 5;
    trailer.gridColumns = 7;
    const FrameGrid stored = cadrelune::KeptGrid(trailer);
    EXPECT_EQ(stored.columnGap, 3);
    EXPECT_EQ(stored.gridRows, 5);
    EXPECT_EQ(stored.gridColumns, 7);
    // 118 blocks of 256 rows: 117 fit a column, so 2 columns of 59.
    const FrameGrid opened = cadrelune::OpenedGrid(trailer);
    EXPECT_EQ(opened.columnGap, 10);
    EXPECT_EQ(opened.gridRows, 59);
    EXPECT_EQ(opened.gridColumns, 2);
    EXPECT_EQ(opened.DocumentColumns(), 650);
}

struct NotAGridCase {
    const char* name;
    FrameGrid grid;
};

void PrintTo(const NotAGridCase& c, std::ostream* out) { *out << c.name; }

// Each a sound 5 frames of 4 x 3 + 1 in 2 x 3 with one field spoilt.
const NotAGridCase kNotAGrid[] = {
    {"no_frames", {0, 4, 3, 1, 10, 2, 3}},
    {"no_columns", {5, 0, 3, 1, 10, 2, 3}},
    {"negative_picture_rows", {5, 4, -1, 2, 10, 2, 3}},
    {"negative_separator_rows", {5, 4, 3, -1, 10, 2, 3}},
    {"empty_block", {5, 4, 0, 0, 10, 2, 3}},
    {"negative_gap", {5, 4, 3, 1, -1, 2, 3}},
    {"no_grid_rows", {5, 4, 3, 1, 10, 0, 3}},
    {"no_grid_columns", {5, 4, 3, 1, 10, 2, 0}},
    {"fewer_cells_than_frames", {7, 4, 3, 1, 10, 2, 3}},
};

class NotAGrid : public ::testing::TestWithParam<NotAGridCase> {};

TEST_P(NotAGrid, IsRefusedAndDescribesNoDocument)
{
    const FrameGrid& grid = GetParam().grid;
    EXPECT_FALSE(grid.IsGrid());
    EXPECT_FALSE(grid.Describes(grid.DocumentColumns(), grid.DocumentRows()));
}

INSTANTIATE_TEST_SUITE_P(Records, NotAGrid, ::testing::ValuesIn(kNotAGrid),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GridGeometry, ASoundGridDescribesOnlyItsOwnDocument)
{
    const FrameGrid grid{2, 32767, 1, 0, 10, 1, 2};
    EXPECT_TRUE(grid.Describes(65544, 1));
    EXPECT_FALSE(grid.Describes(65543, 1));
    EXPECT_FALSE(grid.Describes(65544, 2));
    // The width the host's 16-bit arithmetic wraps it to is not it.
    EXPECT_FALSE(grid.Describes(65544 - 65536, 1));
}

} // namespace
