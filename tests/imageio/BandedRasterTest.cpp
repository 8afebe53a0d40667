// The banded raster against a plain model of the image: every transfer is
// applied to the model pixel by pixel from the buffer layout, and the file
// (after Flush) and every fetch must agree with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "imageio/BandedRaster.h"
#include "support/ClipWriter.h"

namespace {

using transferbuffer::TransferLayout;
using imageio::BandedRaster;

constexpr int64_t kHeader = 13; // rows start after a header the raster must not touch

struct Model {
    int32_t columns;
    int32_t rows;
    std::vector<uint8_t> bytes;

    Model(int32_t c, int32_t r) : columns(c), rows(r), bytes(static_cast<size_t>(c) * r * 4, 0) {}
    uint8_t& At(int32_t x, int32_t y, int32_t k) { return bytes[(static_cast<size_t>(y) * columns + x) * 4 + k]; }
};

size_t Where(const TransferLayout& l, int32_t x, int32_t y, int32_t k)
{
    return static_cast<size_t>((y - l.rect.top) * l.rowStride + (x - l.rect.left) * l.pixelStride +
                               (k - l.firstChannel) * l.channelStride);
}

std::string TempFile(const std::string& name) { return testing_support::TempPath(name); }

std::vector<uint8_t> FileBytes(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat st {};
    fstat(fd, &st);
    std::vector<uint8_t> b(static_cast<size_t>(st.st_size));
    EXPECT_EQ(pread(fd, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
    close(fd);
    return b;
}

// A transfer: either the plug-in's packed layout, or one channel range with
// padded strides, as another host might describe it.
TransferLayout RandomLayout(std::mt19937& random, int32_t columns, int32_t rows, int32_t maxRows)
{
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    TransferLayout l{};
    const int16_t top = static_cast<int16_t>(pick(0, rows - 1));
    const int16_t left = static_cast<int16_t>(pick(0, columns - 1));
    l.rect = {top, left, static_cast<int16_t>(pick(top + 1, std::min(rows, top + maxRows))),
              static_cast<int16_t>(pick(left + 1, columns))};
    if (pick(0, 2) == 0) {
        l.firstChannel = pick(0, 3);
        l.lastChannel = pick(l.firstChannel, 3);
        l.channelStride = 1;
        l.pixelStride = (l.lastChannel - l.firstChannel + 1) + pick(0, 2);
        l.rowStride = l.Columns() * l.pixelStride + pick(0, 5);
    } else {
        l.firstChannel = 0;
        l.lastChannel = 3;
        l.channelStride = 1;
        l.pixelStride = 4;
        l.rowStride = l.Columns() * 4;
    }
    return l;
}

struct Budget {
    const char* name;
    int64_t memoryBytes;
};

class BandedRasterBudgets : public ::testing::TestWithParam<Budget> {};

TEST_P(BandedRasterBudgets, StoresInAnyOrderLandInTheFileAndFetchBack)
{
    const int32_t columns = 23;
    const int32_t rows = 41;
    const std::string path = TempFile(std::string("store-") + GetParam().name);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "header bytes.", kHeader, 0), kHeader);
    BandedRaster raster(fd, path, kHeader, columns, rows, GetParam().memoryBytes, BandedRaster::Contents::fresh);
    Model model(columns, rows);
    std::mt19937 random(99);
    for (int i = 0; i < 300; ++i) {
        // Tall transfers too: taller than a band, they go straight to the file.
        const TransferLayout l = RandomLayout(random, columns, rows, i % 10 == 0 ? rows : 9);
        std::vector<uint8_t> buffer(static_cast<size_t>(l.Extent()));
        for (uint8_t& b : buffer) {
            b = static_cast<uint8_t>(random());
        }
        if (i % 4 == 3) { // now and then, read back instead
            raster.Fetch(l, buffer.data());
            for (int32_t y = l.rect.top; y < l.rect.bottom; ++y)
                for (int32_t x = l.rect.left; x < l.rect.right; ++x)
                    for (int32_t k = l.firstChannel; k <= l.lastChannel; ++k)
                        ASSERT_EQ(buffer[Where(l, x, y, k)], model.At(x, y, k)) << "fetch " << i << " at " << x << "," << y;
            continue;
        }
        raster.Store(l, buffer.data());
        for (int32_t y = l.rect.top; y < l.rect.bottom; ++y)
            for (int32_t x = l.rect.left; x < l.rect.right; ++x)
                for (int32_t k = l.firstChannel; k <= l.lastChannel; ++k)
                    model.At(x, y, k) = buffer[Where(l, x, y, k)];
    }
    raster.Flush();
    close(fd);
    const std::vector<uint8_t> file = FileBytes(path);
    ASSERT_EQ(file.size(), kHeader + model.bytes.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + kHeader), "header bytes.");
    EXPECT_TRUE(std::equal(model.bytes.begin(), model.bytes.end(), file.begin() + kHeader));
}

INSTANTIATE_TEST_SUITE_P(Memory, BandedRasterBudgets,
                         ::testing::Values(Budget{"one_row_bands", 1}, Budget{"five_row_bands", 5 * 23 * 4 * 2},
                                           Budget{"whole_image", 1 << 20}),
                         [](const ::testing::TestParamInfo<Budget>& info) { return std::string(info.param.name); });

// Cells and gap bands of a grid, left to right along each grid row, as the
// plug-in's open sends them: every pixel is covered once, nothing is cleared
// twice, and the file equals the grid.
TEST(BandedRaster, GridOfCellsAndGapsAcrossBandBoundaries)
{
    const int32_t cell = 6, gap = 2, blockRows = 5, gridColumns = 3, gridRows = 4;
    const int32_t columns = gridColumns * cell + (gridColumns - 1) * gap;
    const int32_t rows = gridRows * blockRows;
    const std::string path = TempFile("grid");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // Bands of 3 rows: every cell row straddles a band boundary.
    BandedRaster raster(fd, path, 0, columns, rows, int64_t{columns} * 4 * 3 * 2, BandedRaster::Contents::fresh);
    EXPECT_EQ(raster.BandRows(), 3);
    Model model(columns, rows);
    for (int32_t gr = 0; gr < gridRows; ++gr) {
        int32_t left = 0;
        for (int32_t gc = 0; gc < gridColumns; ++gc) {
            for (const int32_t width : {gc > 0 ? gap : 0, cell}) {
                if (width == 0) {
                    continue;
                }
                TransferLayout l{};
                l.rect = {static_cast<int16_t>(gr * blockRows), static_cast<int16_t>(left),
                          static_cast<int16_t>((gr + 1) * blockRows), static_cast<int16_t>(left + width)};
                l.pixelStride = 4;
                l.channelStride = 1;
                l.lastChannel = 3;
                l.rowStride = width * 4;
                std::vector<uint8_t> buffer(static_cast<size_t>(width * blockRows * 4));
                for (size_t i = 0; i < buffer.size(); ++i) {
                    buffer[i] = width == gap ? 0xBF : static_cast<uint8_t>(i + gr * 7 + gc * 3 + 1);
                }
                raster.Store(l, buffer.data());
                for (int32_t y = 0; y < blockRows; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        for (int32_t k = 0; k < 4; ++k)
                            model.At(left + x, gr * blockRows + y, k) = buffer[static_cast<size_t>((y * width + x) * 4 + k)];
                left += width;
            }
        }
    }
    raster.Flush();
    close(fd);
    EXPECT_TRUE(FileBytes(path) == model.bytes);
}

// The write calls this process has made so far (pwrite and pwritev among them).
int64_t WriteCalls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value) {
        if (key == "syscw:") {
            return value;
        }
    }
    return -1;
}

TransferLayout Packed(int32_t top, int32_t left, int32_t bottom, int32_t right)
{
    TransferLayout l{};
    l.rect = {static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
    l.pixelStride = 4;
    l.channelStride = 1;
    l.lastChannel = 3;
    l.rowStride = (right - left) * 4;
    return l;
}

// Cells taller than a band go to the file a row at a time, and the gap band
// sent before each goes with the cell's rows: a write per row of each cell,
// none for the gaps. A narrow transfer that no cell follows (at the right
// edge, or before a transfer of other rows) still reaches the file.
TEST(BandedRaster, TallCellsTakeTheirGapBandsAlongInTheirRowWrites)
{
    if (WriteCalls() < 0) {
        GTEST_SKIP() << "this kernel counts no write calls in /proc/self/io";
    }
    const int32_t cell = 6, gap = 2, cellRows = 7, gridColumns = 3;
    const int32_t columns = gridColumns * cell + gridColumns * gap; // a gap column at the right edge too
    const int32_t rows = 2 * cellRows;
    const std::string path = TempFile("tall-cells");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // Bands of one row: a gap band (56 bytes) is small beside one, a cell (168) is not.
    BandedRaster raster(fd, path, kHeader, columns, rows, int64_t{columns} * 4 * 2, BandedRaster::Contents::fresh);
    Model model(columns, rows);
    std::vector<TransferLayout> transfers;
    for (int32_t left = 0; left < gridColumns * (cell + gap); left += cell + gap) {
        if (left > 0) {
            transfers.push_back(Packed(0, left - gap, cellRows, left));
        }
        transfers.push_back(Packed(0, left, cellRows, left + cell));
    }
    transfers.push_back(Packed(0, columns - gap, cellRows, columns)); // followed by nothing that joins it
    transfers.push_back(Packed(cellRows, 0, rows, gap));               // held until the flush
    const int64_t before = WriteCalls();
    uint8_t value = 1;
    for (const TransferLayout& l : transfers) {
        std::vector<uint8_t> buffer(static_cast<size_t>(l.Extent()));
        for (uint8_t& b : buffer) {
            b = value++;
        }
        raster.Store(l, buffer.data());
        for (int32_t y = l.rect.top; y < l.rect.bottom; ++y)
            for (int32_t x = l.rect.left; x < l.rect.right; ++x)
                for (int32_t k = 0; k < 4; ++k)
                    model.At(x, y, k) = buffer[Where(l, x, y, k)];
    }
    raster.Flush();
    const int64_t writes = WriteCalls() - before;
    close(fd);
    EXPECT_EQ(writes, gridColumns * cellRows + 2 * cellRows); // the cells' rows, then the two lone narrow ones
    const std::vector<uint8_t> file = FileBytes(path);
    ASSERT_EQ(file.size(), kHeader + model.bytes.size());
    EXPECT_TRUE(std::equal(model.bytes.begin(), model.bytes.end(), file.begin() + kHeader));
}

TEST(BandedRaster, ExistingRowsAreReadAndFailuresThrow)
{
    const int32_t columns = 4, rows = 6;
    const std::string path = TempFile("existing");
    std::vector<uint8_t> image(static_cast<size_t>(columns * rows * 4));
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(pwrite(fd, image.data(), image.size(), 0), static_cast<ssize_t>(image.size()));
    close(fd);

    fd = open(path.c_str(), O_RDONLY);
    BandedRaster raster(fd, path, 0, columns, rows, 2 * 2 * columns * 4, BandedRaster::Contents::existing);
    TransferLayout l{};
    l.rect = {1, 1, 6, 3}; // taller than a band of two rows
    l.pixelStride = 4;
    l.channelStride = 1;
    l.lastChannel = 3;
    l.rowStride = 8;
    std::vector<uint8_t> buffer(40);
    raster.Fetch(l, buffer.data());
    for (int32_t y = 1; y < 6; ++y)
        for (int32_t b = 0; b < 8; ++b)
            EXPECT_EQ(buffer[static_cast<size_t>((y - 1) * 8 + b)], image[static_cast<size_t>((y * columns + 1) * 4 + b)]);

    l.rect = {0, 0, 1, 5}; // outside: one column too many
    EXPECT_THROW(raster.Fetch(l, buffer.data()), std::runtime_error);
    l.rect = {0, 0, 1, 2};
    EXPECT_THROW(raster.Store(l, buffer.data()), std::runtime_error); // the image is open for reading only

    // Fresh rows on a read-only file: held in a band, refused when it goes to the file.
    BandedRaster fresh(fd, path, 0, columns, rows, 1 << 20, BandedRaster::Contents::fresh);
    fresh.Store(l, buffer.data());
    EXPECT_THROW(fresh.Flush(), std::runtime_error);
    close(fd);

    // A file too short for the rows it holds was cut short by someone else:
    // the read fails and says so, in a band and straight from the file alike.
    fd = open(path.c_str(), O_RDONLY);
    BandedRaster longer(fd, path, 0, columns, rows + 3, 2 * 2 * columns * 4, BandedRaster::Contents::existing);
    l.rect = {0, 0, 2, 4};
    l.rowStride = 16;
    buffer.assign(80, 0xEE);
    longer.Fetch(l, buffer.data());
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 32, image.begin()));
    for (const cadrelune::Rect16 rect : {cadrelune::Rect16{6, 0, 8, 4}, cadrelune::Rect16{4, 0, 9, 2}}) {
        l.rect = rect;
        try {
            longer.Fetch(l, buffer.data());
            ADD_FAILURE() << "no failure for rows " << rect.top << " to " << rect.bottom;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot read " + path + ": the file ends at byte "),
                      std::string::npos)
                << e.what();
        }
    }
    close(fd);
}

// Rows handed out where they lie, for a PNG writer that codes them there:
// whole rows of one band in memory only, completed with zeros; their memory
// takes other rows only after the reuse guard has been told, and a forgotten
// band's memory is reused before a band that still holds rows, the one
// forgotten first before the other.
TEST(BandedRaster, HeldRowsStayUntilTheGuardHasBeenTold)
{
    const int32_t columns = 8, rows = 40, band = 10;
    const std::string path = TempFile("held");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    BandedRaster raster(fd, path, 0, columns, rows, int64_t{columns} * 4 * band * 2, BandedRaster::Contents::fresh);
    std::vector<int32_t> told;
    raster.SetReuseGuard([&](int32_t end) { told.push_back(end); });
    TransferLayout l{};
    l.pixelStride = 4;
    l.channelStride = 1;
    l.lastChannel = 3;
    // Each band's rows: its left half only for the first, whole for the rest.
    auto store = [&](int32_t top, int32_t width, uint8_t value) {
        l.rect = {static_cast<int16_t>(top), 0, static_cast<int16_t>(top + band), static_cast<int16_t>(width)};
        l.rowStride = width * 4;
        const std::vector<uint8_t> buffer(static_cast<size_t>(width * band * 4), value);
        raster.Store(l, buffer.data());
    };
    EXPECT_EQ(raster.HeldRows(0, band), nullptr); // nothing stored yet
    store(0, columns / 2, 1);
    store(10, columns, 2);
    const uint8_t* first = raster.HeldRows(0, band);
    ASSERT_NE(first, nullptr);
    for (int32_t i = 0; i < columns * 4; ++i) {
        EXPECT_EQ(first[i], i < columns * 2 ? 1 : 0) << "byte " << i << " of the first row";
    }
    const uint8_t* second = raster.HeldRows(12, 8);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[0], 2);
    EXPECT_EQ(raster.HeldRows(5, band), nullptr);  // across two bands
    EXPECT_EQ(raster.HeldRows(20, band), nullptr); // not in memory
    EXPECT_TRUE(told.empty());

    raster.Forget(10);
    store(20, columns, 3); // into the memory of rows 0 to 10
    EXPECT_EQ(told, std::vector<int32_t>{10});
    EXPECT_EQ(second[0], 2);
    const uint8_t* third = raster.HeldRows(20, band);
    ASSERT_NE(third, nullptr);
    raster.Forget(30);
    store(30, columns, 4); // the memory of rows 10 to 20, forgotten before rows 20 to 30
    EXPECT_EQ(told, (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(third[0], 3) << "the rows forgotten last were overwritten first";
    store(0, columns, 5); // the memory of rows 20 to 30
    // A band that still holds rows is told of too before it goes to the file.
    store(10, columns, 6);
    EXPECT_EQ(told, (std::vector<int32_t>{10, 20, 30, 40}));
    close(fd);
}

// An existing image on a read-only file: bands are read whole, wherever the
// rows start within a page.
TEST(BandedRaster, ReadOnlyImageFetchesThroughItsBands)
{
    const int32_t columns = 37, rows = 50;
    const std::string path = TempFile("mapped");
    Model model(columns, rows);
    std::mt19937 random(5);
    for (uint8_t& b : model.bytes) {
        b = static_cast<uint8_t>(random());
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(pwrite(fd, "header bytes.", kHeader, 0), kHeader);
    ASSERT_EQ(pwrite(fd, model.bytes.data(), model.bytes.size(), kHeader), static_cast<ssize_t>(model.bytes.size()));
    close(fd);
    fd = open(path.c_str(), O_RDONLY);
    BandedRaster raster(fd, path, kHeader, columns, rows, 2 * 7 * columns * 4, BandedRaster::Contents::existing);
    for (int i = 0; i < 200; ++i) {
        const TransferLayout l = RandomLayout(random, columns, rows, 7);
        std::vector<uint8_t> buffer(static_cast<size_t>(l.Extent()));
        raster.Fetch(l, buffer.data());
        for (int32_t y = l.rect.top; y < l.rect.bottom; ++y)
            for (int32_t x = l.rect.left; x < l.rect.right; ++x)
                for (int32_t k = l.firstChannel; k <= l.lastChannel; ++k)
                    ASSERT_EQ(buffer[Where(l, x, y, k)], model.At(x, y, k)) << "fetch " << i;
    }
    close(fd);
}

} // namespace
