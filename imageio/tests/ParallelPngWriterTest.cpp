// The parallel writer's PNGs are decoded by libpng and compared with the
// pixels and texts they were given.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <png.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "imageio/ParallelPngWriter.h"

namespace {

using imageio::ParallelPngWriter;
using imageio::PngWriterOptions;
using imageio::TextList;

// Stays zero-sized and without pixels when libpng refuses the file, so the caller's comparisons
// fail as well.
struct Decoded {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    TextList texts;
};

// Reads a PNG back with libpng alone, so the check doesn't depend on the writer's own code. No
// format conversions are requested: the colour type and depth are checked instead, and the buffer
// is sized for four bytes a pixel on the strength of that.
Decoded DecodeWithLibpng(const std::string& path)
{
    Decoded d;
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back to this point, where the failure is recorded
    // and both the reader and the file are released.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng refused " << path;
        png_destroy_read_struct(&png, &info, &end);
        std::fclose(f);
        return {};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    d.width = static_cast<int32_t>(png_get_image_width(png, info));
    d.height = static_cast<int32_t>(png_get_image_height(png, info));
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGBA);
    EXPECT_EQ(png_get_bit_depth(png, info), 8);
    const size_t rowBytes = static_cast<size_t>(d.width) * 4;
    d.pixels.resize(rowBytes * static_cast<size_t>(d.height));
    for (int32_t y = 0; y < d.height; ++y) {
        png_read_row(png, d.pixels.data() + rowBytes * static_cast<size_t>(y), nullptr);
    }
    // Texts stored after the image data are reached only by reading on to the end of the file, and
    // they land in end, not in info.
    png_read_end(png, end);
    // Taking info before end keeps the texts in file order, which the comparison with before
    // followed by after relies on.
    for (png_infop i : {info, end}) {
        png_textp text = nullptr;
        const int n = png_get_text(png, i, &text, nullptr);
        for (int k = 0; k < n; ++k) {
            d.texts.emplace_back(text[k].key, std::string(text[k].text, text[k].text_length));
        }
    }
    png_destroy_read_struct(&png, &info, &end);
    std::fclose(f);
    return d;
}

// The directory is made on the first call and shared by later ones in the same process, so two
// tests that must not overwrite each other need different names. The pattern is a writable array
// because mkdtemp puts the real name into it.
std::string TempFile(const std::string& name)
{
    static const std::string dir = [] {
        char pattern[] = "/tmp/imageio-test-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return dir + "/" + name;
}

// Pixels that compress somewhat: runs, gradients and noise mixed by row.
std::vector<uint8_t> TestPixels(int32_t width, int32_t height, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> p(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (size_t i = 0; i < p.size(); ++i) {
        const size_t row = i / (static_cast<size_t>(width) * 4);
        // The generator is called only for every third row, starting with row 0. Elsewhere the
        // four bytes of a pixel are equal: at width 5, byte 20 is the first of row 1 and becomes
        // 20 / 4 % 251 + 1 = 6.
        p[i] = row % 3 == 0 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(i / 4 % 251 + row);
    }
    return p;
}

struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    int64_t pieceBytes; // small: many pieces, each primed with the rows above
    int threads;
    int32_t batchRows; // rows per WriteRows call
};

class ParallelPngWriterCases : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelPngWriterCases, LibpngDecodesThePixelsAndTexts)
{
    const Case& c = GetParam();
    const std::string path = TempFile(std::string(c.name) + ".png");
    // The seed comes from the shape, so a failing case gets the same pixels on every run.
    const std::vector<uint8_t> pixels = TestPixels(c.width, c.height, static_cast<uint32_t>(c.width * 31 + c.height));
    const TextList before = {{"CDLs", "record text"}, {"Comment", "before"}};
    const TextList after = {{"CDLp", "256 330"}};

    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    PngWriterOptions options;
    options.pieceBytes = c.pieceBytes;
    options.threads = c.threads;
    ParallelPngWriter writer(fd, path, options);
    writer.Start(c.width, c.height, before);
    const int64_t rowBytes = int64_t{c.width} * 4;
    for (int32_t y = 0; y < c.height; y += c.batchRows) {
        // The last batch may be short: 300 rows in batches of 7 make 42 full calls and one of 6
        // rows.
        const int32_t n = std::min(c.batchRows, c.height - y);
        writer.WriteRows(pixels.data() + rowBytes * y, n, rowBytes);
    }
    // The after texts can only be given here, and the file is decoded once Finish has returned and
    // the descriptor is closed.
    writer.Finish(after);
    close(fd);

    const Decoded d = DecodeWithLibpng(path);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_TRUE(d.pixels == pixels) << "decoded pixels differ";
    TextList all = before;
    all.insert(all.end(), after.begin(), after.end());
    EXPECT_EQ(d.texts, all);
}

// A row of 9000 pixels takes 36000 bytes, more than the 32768 of the window, and all 12 rows take
// 432000, far below the 1 << 30 that keeps them in one piece. The names serve as test names and
// file names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ParallelPngWriterCases,
    ::testing::Values(Case{"one_pixel", 1, 1, 1, 1, 1},
                      // narrow rows: the 32 KB window spans thousands of rows
                      Case{"narrow_rows_one_per_piece", 3, 300, 1, 4, 7},
                      // wide rows: the window is the tail of one row
                      Case{"wide_rows_one_per_piece", 9000, 12, 1, 3, 5},
                      Case{"wide_rows_in_one_piece", 9000, 12, 1 << 30, 2, 12},
                      Case{"many_pieces_many_threads", 700, 181, 8000, 8, 13},
                      Case{"single_thread", 257, 64, 4000, 1, 64}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ParallelPngWriter, RowsNotWrittenAreZeroAndStridesAreHonoured)
{
    const std::string path = TempFile("partial.png");
    const int32_t width = 5;
    const std::vector<uint8_t> pixels = TestPixels(width, 2, 7);
    // Two rows, each followed by 8 bytes the writer must skip.
    std::vector<uint8_t> strided(static_cast<size_t>(2 * (width * 4 + 8)), 0xEE);
    // A row is 20 bytes and the stride 28, so the second row starts at byte 28. Any 0xEE filler
    // taken for pixels would show up in the comparison.
    std::copy(pixels.begin(), pixels.begin() + width * 4, strided.begin());
    std::copy(pixels.begin() + width * 4, pixels.end(), strided.begin() + width * 4 + 8);

    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ParallelPngWriter writer(fd, path);
    writer.Start(width, 4, {});
    writer.WriteRows(strided.data(), 2, width * 4 + 8);
    writer.Finish({});
    close(fd);

    const Decoded d = DecodeWithLibpng(path);
    std::vector<uint8_t> expected = pixels;
    // Start announced four rows and two were written, so the expected 40 bytes grow to 80 with
    // zeros.
    expected.resize(static_cast<size_t>(width) * 4 * 4, 0);
    EXPECT_TRUE(d.pixels == expected);
}

TEST(ParallelPngWriter, MisuseAndWriteFailuresThrow)
{
    const std::string path = TempFile("misuse.png");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Eight bytes are exactly one row of two RGBA pixels, the width given to Start below.
    const std::vector<uint8_t> row(8, 1);
    {
        ParallelPngWriter writer(fd, path);
        EXPECT_THROW(writer.WriteRow(row.data()), std::runtime_error); // before Start
        writer.Start(2, 1, {});
        writer.WriteRow(row.data());
        EXPECT_THROW(writer.WriteRow(row.data()), std::runtime_error); // past the last row
    }
    {
        ParallelPngWriter writer(fd, path);
        EXPECT_THROW(writer.Start(0, 1, {}), std::runtime_error);
        // The size is acceptable this time, which leaves the empty keyword as the reason to
        // refuse.
        EXPECT_THROW(writer.Start(1, 1, {{"", "no keyword"}}), std::runtime_error);
    }
    close(fd);
    // Writing to a read-only descriptor fails, and the failure is expected from Start itself,
    // before any row is given.
    const int readOnly = open(path.c_str(), O_RDONLY);
    ParallelPngWriter writer(readOnly, path);
    EXPECT_THROW(writer.Start(2, 1, {}), std::runtime_error);
    close(readOnly);
}

} // namespace
