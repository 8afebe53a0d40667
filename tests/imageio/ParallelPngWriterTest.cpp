// The parallel writer's PNGs are decoded by libpng (and ffmpeg) and compared
// with the pixels and texts they were given, for each of its coders; their
// zlib stream is checked with zlib, Adler-32 included, and each piece that the
// file's piece index names is inflated on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <png.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "imageio/ParallelPngWriter.h"
#include "support/ClipWriter.h"

namespace {

using imageio::ParallelPngWriter;
using imageio::PngWriterOptions;
using imageio::TextList;

// The texts stand in file order, those before the image data first. A default Decoded, with no
// size or pixels, is what a refused file gives.
struct Decoded {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    TextList texts;
};

// Uses libpng's row interface with no transformations, so the bytes compared are the ones stored
// in the file.
Decoded DecodeWithLibpng(const std::string& path)
{
    Decoded d;
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A second info struct takes the chunks that follow the image data, which keeps the texts
    // given to Finish apart from those given to Start.
    png_infop end = png_create_info_struct(png);
    // libpng reports an error by jumping back here, from any of the calls below. The structs and
    // the file are released and an empty result returned, so the caller's comparisons fail as
    // well.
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
    // The row size below counts four bytes a pixel, which holds only for 8-bit RGBA.
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGBA);
    EXPECT_EQ(png_get_bit_depth(png, info), 8);
    const size_t rowBytes = static_cast<size_t>(d.width) * 4;
    d.pixels.resize(rowBytes * static_cast<size_t>(d.height));
    for (int32_t y = 0; y < d.height; ++y) {
        png_read_row(png, d.pixels.data() + rowBytes * static_cast<size_t>(y), nullptr);
    }
    // Reads on to IEND; without it the texts after the image data would not be found.
    png_read_end(png, end);
    // Going through info before end gives the texts in the order in which the writer was given
    // them.
    for (png_infop i : {info, end}) {
        png_textp text = nullptr;
        const int n = png_get_text(png, i, &text, nullptr);
        for (int k = 0; k < n; ++k) {
            // Key and text are copied because libpng owns them and frees them with the info
            // structs.
            d.texts.emplace_back(text[k].key, std::string(text[k].text, text[k].text_length));
        }
    }
    png_destroy_read_struct(&png, &info, &end);
    std::fclose(f);
    return d;
}

std::string TempFile(const std::string& name) { return testing_support::TempPath(name); }

// Pixels that compress somewhat: runs, gradients and noise mixed by row.
std::vector<uint8_t> TestPixels(int32_t width, int32_t height, uint32_t seed)
{
    // The seed makes the pixels repeatable, so a failing case fails again in the same way.
    std::mt19937 random(seed);
    std::vector<uint8_t> p(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (size_t i = 0; i < p.size(); ++i) {
        const size_t row = i / (static_cast<size_t>(width) * 4);
        // Every third row is noise, from row 0 on. The others rise by one per pixel, the same in
        // all four channels, and wrap at 256: at width 5, the first pixel of row 1 is 5 + 1 = 6.
        p[i] = row % 3 == 0 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(i / 4 % 251 + row);
    }
    return p;
}

struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    int64_t pieceBytes; // small: many pieces (each primed with the rows above, when zlib's are)
    int threads;
    int32_t batchRows; // rows per WriteRows call
    bool lend = false;  // LendRows instead (copied all the same with one worker, or a primed window)
};

struct Coder {
    const char* name;
    int level;
    bool primeWindow;
};

// The order matters: the piece index test takes the first two entries as the coders without
// priming.
const Coder kCoders[] = {{"fast", imageio::kPngLevelFast, false}, {"zlib1", 1, false}, {"zlib6_primed", 6, true}};

class ParallelPngWriterCases : public ::testing::TestWithParam<std::tuple<Case, Coder>> {};

TEST_P(ParallelPngWriterCases, LibpngDecodesThePixelsAndTexts)
{
    const auto& [c, coder] = GetParam();
    const std::string path = TempFile(std::string(c.name) + "-" + coder.name + ".png");
    const std::vector<uint8_t> pixels = TestPixels(c.width, c.height, static_cast<uint32_t>(c.width * 31 + c.height));
    const TextList before = {{"CDLs", "record text"}, {"Comment", "before"}};
    const TextList after = {{"CDLp", "256 330"}};

    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    PngWriterOptions options;
    options.pieceBytes = c.pieceBytes;
    options.threads = c.threads;
    options.level = coder.level;
    options.primeWindow = coder.primeWindow;
    ParallelPngWriter writer(fd, path, options);
    writer.Start(c.width, c.height, before);
    const int64_t rowBytes = int64_t{c.width} * 4;
    for (int32_t y = 0; y < c.height; y += c.batchRows) {
        const int32_t n = std::min(c.batchRows, c.height - y);
        if (c.lend) {
            writer.LendRows(pixels.data() + rowBytes * y, n, rowBytes);
        } else {
            writer.WriteRows(pixels.data() + rowBytes * y, n, rowBytes);
        }
    }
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

INSTANTIATE_TEST_SUITE_P(
    Shapes, ParallelPngWriterCases,
    ::testing::Combine(::testing::Values(Case{"one_pixel", 1, 1, 1, 1, 1},
                      // narrow rows: the 32 KB window spans thousands of rows
                      Case{"narrow_rows_one_per_piece", 3, 300, 1, 4, 7},
                      // wide rows: the window is the tail of one row
                      Case{"wide_rows_one_per_piece", 9000, 12, 1, 3, 5},
                      Case{"wide_rows_in_one_piece", 9000, 12, 1 << 30, 2, 12},
                      Case{"many_pieces_many_threads", 700, 181, 8000, 8, 13},
                      Case{"single_thread", 257, 64, 4000, 1, 64},
                      // pieces coded on the thread that gives the rows, as frames are
                      Case{"calling_thread_many_pieces", 700, 181, 8000, imageio::kPngCallingThread, 13},
                      Case{"calling_thread_one_piece", 320, 40, 512 << 10, imageio::kPngCallingThread, 40},
                      // rows coded where they lie, pieces ending where each lending does
                      Case{"lent_rows_many_threads", 700, 181, 8000, 8, 13, true},
                      Case{"lent_rows_one_piece_each", 300, 50, 1 << 30, 3, 7, true},
                      Case{"lent_rows_one_thread", 257, 64, 4000, 1, 64, true},
                      Case{"lent_rows_calling_thread", 700, 181, 8000, imageio::kPngCallingThread, 13, true}),
                       ::testing::ValuesIn(kCoders)),
    [](const ::testing::TestParamInfo<std::tuple<Case, Coder>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST(ParallelPngWriter, RowsNotWrittenAreZeroAndStridesAreHonoured)
{
    const std::string path = TempFile("partial.png");
    const int32_t width = 5;
    const std::vector<uint8_t> pixels = TestPixels(width, 2, 7);
    // Two rows, each followed by 8 bytes the writer must skip.
    std::vector<uint8_t> strided(static_cast<size_t>(2 * (width * 4 + 8)), 0xEE);
    std::copy(pixels.begin(), pixels.begin() + width * 4, strided.begin());
    // The stride is 5 * 4 + 8 = 28 bytes, so the second row starts at 28. The gaps hold 0xEE,
    // which would show up in the decoded pixels if the writer took them for data.
    std::copy(pixels.begin() + width * 4, pixels.end(), strided.begin() + width * 4 + 8);

    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ParallelPngWriter writer(fd, path);
    // Four rows are announced but only two written; Finish has to supply the others.
    writer.Start(width, 4, {});
    writer.WriteRows(strided.data(), 2, width * 4 + 8);
    writer.Finish({});
    close(fd);

    const Decoded d = DecodeWithLibpng(path);
    std::vector<uint8_t> expected = pixels;
    // The two written rows are 40 bytes; growing to 80 with zeros gives the missing rows, alpha
    // included.
    expected.resize(static_cast<size_t>(width) * 4 * 4, 0);
    EXPECT_TRUE(d.pixels == expected);
}

// Each misuse must throw at the call that makes it, not later in Finish.
TEST(ParallelPngWriter, MisuseAndWriteFailuresThrow)
{
    const std::string path = TempFile("misuse.png");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Eight bytes are one row of two RGBA pixels, matching the width given to Start.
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
        // A PNG text keyword has at least one character, so an empty one cannot be written.
        EXPECT_THROW(writer.Start(1, 1, {{"", "no keyword"}}), std::runtime_error);
    }
    close(fd);
    // The descriptor cannot be written to, so the first write fails. That Start throws shows that
    // it writes to the file itself and does not put the error off to a later call.
    const int readOnly = open(path.c_str(), O_RDONLY);
    ParallelPngWriter writer(readOnly, path);
    EXPECT_THROW(writer.Start(2, 1, {}), std::runtime_error);
    close(readOnly);
}

// --- content, a second decoder, the stream and the piece index -----------------

struct Chunks {
    // Begins with the zlib header and ends with the Adler-32; the offsets in the index count from
    // its first byte, across chunk borders.
    std::vector<uint8_t> stream; // the IDAT chunks' data, joined
    std::vector<uint8_t> index;  // the clIX chunk's data
    // Kept apart from index, as a chunk that is present but empty would otherwise look like none.
    bool hasIndex = false;
};

// Reads up to four bytes, most significant first; with more, the leading ones would be shifted
// out. 00 00 01 85 gives 389.
uint32_t Big(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = v << 8 | p[i];
    }
    return v;
}

// Walks the file's chunks by the PNG layout.
Chunks ReadChunks(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra brackets around the first iterator keep the line from being parsed as a function
    // declaration.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Chunks chunks;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = Big(&file[at], 4);
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* data = &file[at + 8];
        if (type == "IDAT") {
            // PNG treats the data of all IDAT chunks as one stream cut at arbitrary places, so it
            // is joined in file order.
            chunks.stream.insert(chunks.stream.end(), data, data + length);
        } else if (type == "clIX") {
            chunks.index.assign(data, data + length);
            chunks.hasIndex = true;
        }
        at += 12 + length;
    }
    return chunks;
}

// Pixels of each kind the writer meets: flat, noise, gradients, and frames
// like the benchmark's (moving gradients with a little noise, black rows
// between frames).
std::vector<uint8_t> Content(const std::string& kind, int32_t width, int32_t height)
{
    std::mt19937 random(7);
    std::vector<uint8_t> p(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* px = &p[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            // Drawn for each pixel whether or not the kind uses it.
            const uint32_t n = random();
            if (kind == "flat") {
                px[0] = px[1] = px[2] = px[3] = 0xBF;
            } else if (kind == "noise") {
                std::memcpy(px, &n, 4);
            } else if (kind == "gradients") {
                px[0] = static_cast<uint8_t>(x);
                px[1] = static_cast<uint8_t>(y);
                px[2] = static_cast<uint8_t>(x + y);
                px[3] = static_cast<uint8_t>(255 - x / 3);
            } else { // video
                // Frames repeat every 40 rows, 32 of picture and 8 black; y / 40 is an integer
                // division that gives the frame's number and shifts the pattern from frame to
                // frame.
                const int32_t frameRow = y % 40;
                const bool picture = frameRow < 32;
                // The wave runs from 20 to 220 and the noise adds at most 7, so the value stays
                // within a byte. Green takes its noise from other bits of n.
                px[0] = picture ? static_cast<uint8_t>(120 + 100 * std::sin(x * 0.03 + y / 40) + (n & 7)) : 0;
                px[1] = picture ? static_cast<uint8_t>(120 + 100 * std::cos(frameRow * 0.02) + (n >> 3 & 3)) : 0;
                // Only the top four bits are kept, which makes steps of 16 and so stretches of
                // equal values.
                px[2] = picture ? static_cast<uint8_t>(((x + y / 40) ^ (frameRow * 2)) & 0xF0) : 0;
                px[3] = 255;
            }
        }
    }
    return p;
}

// ffmpeg's decoder, as a second opinion; empty when it failed.
std::vector<uint8_t> DecodeWithFfmpeg(const std::string& path, size_t bytes)
{
    const std::string raw = path + ".rgba";
    // The paths stand in single quotes for the shell, so they must not contain one themselves.
    const std::string command = "ffmpeg -v error -y -i '" + path + "' -f rawvideo -pix_fmt rgba '" + raw + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(raw.c_str());
    // A result of another size counts as a failure, so a partly decoded image is never compared.
    return pixels.size() == bytes ? pixels : std::vector<uint8_t>{};
}

// Returns void because ASSERT_GE needs that. A failed assertion leaves only this function, not the
// test that called it, and removing the file is left to the caller.
void WritePng(const std::string& path, const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
              const PngWriterOptions& options)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ParallelPngWriter writer(fd, path, options);
    writer.Start(width, height, {});
    writer.WriteRows(pixels.data(), height, int64_t{width} * 4);
    writer.Finish({});
    close(fd);
}

class ParallelPngWriterContent : public ::testing::TestWithParam<std::string> {};

TEST_P(ParallelPngWriterContent, TwoDecodersGiveEveryPixel)
{
    // ffmpeg is a program the machine may lack, so the test is skipped rather than failed.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const int32_t width = 333;
    const int32_t height = 201;
    const std::vector<uint8_t> pixels = Content(GetParam(), width, height);
    const std::string path = TempFile("content-" + GetParam() + ".png");
    PngWriterOptions options;
    // A row is 1332 bytes, so a piece is about fifteen rows and the image has more pieces than
    // threads.
    options.pieceBytes = 20000;
    options.threads = 3;
    WritePng(path, pixels, width, height, options);
    EXPECT_TRUE(DecodeWithLibpng(path).pixels == pixels) << "libpng";
    EXPECT_TRUE(DecodeWithFfmpeg(path, pixels.size()) == pixels) << "ffmpeg";
    std::remove(path.c_str());
}

// Content treats a kind it does not know as video, so a misspelt name here would repeat that case
// without a failure.
INSTANTIATE_TEST_SUITE_P(Kinds, ParallelPngWriterContent, ::testing::Values("flat", "noise", "gradients", "video"));

TEST(ParallelPngWriter, ManyPiecesMakeOneStreamAndEachNamedPieceInflatesAlone)
{
    const int32_t width = 97;
    const int32_t height = 150;
    const size_t lineBytes = static_cast<size_t>(width) * 4 + 1;
    const std::vector<uint8_t> pixels = Content("video", width, height);
    // The primed coder is left out because its files carry no index.
    for (const Coder& coder : {kCoders[0], kCoders[1]}) {
        SCOPED_TRACE(coder.name);
        const std::string path = TempFile(std::string("index-") + coder.name + ".png");
        PngWriterOptions options;
        options.level = coder.level;
        options.pieceBytes = 4 * int64_t{width} * 4; // four rows a piece
        options.threads = 4;
        WritePng(path, pixels, width, height, options);
        const Chunks chunks = ReadChunks(path);

        // zlib checks the Adler-32 of the whole stream.
        std::vector<uint8_t> lines(lineBytes * height);
        // Goes in as the room in lines and comes back as the bytes written, so it shows whether
        // the stream holds exactly the 150 lines of 389 bytes.
        uLongf got = lines.size();
        ASSERT_EQ(uncompress(lines.data(), &got, chunks.stream.data(), chunks.stream.size()), Z_OK);
        ASSERT_EQ(got, lines.size());

        // The index: version 1, a count, then (first row, stream offset) pairs.
        ASSERT_TRUE(chunks.hasIndex);
        ASSERT_GE(chunks.index.size(), 5u);
        EXPECT_EQ(chunks.index[0], 1);
        const uint32_t count = Big(&chunks.index[1], 4);
        ASSERT_EQ(chunks.index.size(), 5 + 12 * size_t{count});
        // Rounded up: 150 rows by four make 38 pieces, the last with two rows.
        EXPECT_EQ(count, static_cast<uint32_t>((height + 3) / 4));
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = &chunks.index[5 + 12 * i];
            const uint32_t row = Big(entry, 4);
            ASSERT_EQ(Big(entry + 4, 4), 0u); // offsets below 4 GB here
            const uint32_t offset = Big(entry + 8, 4);
            const bool last = i + 1 == count;
            // A piece runs to where the next entry begins: that entry's row is 12 bytes on, and
            // the low half of its offset 8 further, at 20. The last piece has no next entry and
            // ends at the image's height and before the 4-byte Adler-32.
            const uint32_t endRow = last ? height : Big(entry + 12, 4);
            const uint32_t end = last ? static_cast<uint32_t>(chunks.stream.size() - 4) : Big(entry + 20, 4);
            ASSERT_LT(offset, end);
            ASSERT_LE(end, chunks.stream.size());
            z_stream z{};
            // A piece is bare deflate data without a zlib header, hence the negative window bits.
            // The fresh state knows nothing of earlier pieces, so a reference back to them would
            // fail.
            ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
            // One byte more than the rows need, 4 * 389 + 1 = 1557 for a full piece. Exactly this
            // byte must be left over: a piece with too much data would fill it, one with too
            // little would leave more.
            std::vector<uint8_t> out((endRow - row) * lineBytes + 1);
            z.next_in = const_cast<uint8_t*>(&chunks.stream[offset]);
            z.avail_in = end - offset;
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int r = inflate(&z, Z_SYNC_FLUSH);
            inflateEnd(&z);
            // Only the last piece holds the final deflate block; the others stop at a flush, where
            // inflate has used up its input but not met the stream's end.
            EXPECT_EQ(r, last ? Z_STREAM_END : Z_OK) << "piece " << i;
            EXPECT_EQ(z.avail_in, 0u) << "piece " << i;
            ASSERT_EQ(z.avail_out, 1u) << "piece " << i << " is not rows " << row << " to " << endRow;
            // Compared with the filtered lines from the whole stream, since a piece holds lines
            // with their filter bytes and not pixels.
            EXPECT_TRUE(std::equal(out.begin(), out.end() - 1, lines.begin() + row * lineBytes)) << "piece " << i;
        }
        std::remove(path.c_str());
    }
}

// The first rows of each piece, from the piece index.
std::vector<uint32_t> PieceRows(const Chunks& chunks)
{
    std::vector<uint32_t> rows;
    const uint32_t count = chunks.index.size() >= 5 ? Big(&chunks.index[1], 4) : 0;
    for (uint32_t i = 0; i < count && 5 + 12 * (i + 1) <= chunks.index.size(); ++i) {
        rows.push_back(Big(&chunks.index[5 + 12 * i], 4));
    }
    return rows;
}

// Rows lent from one band of memory that is refilled as soon as the writer
// has coded them, as the open's bands are, alternating with rows copied:
// every pixel decodes as it was, and each lending starts a piece.
TEST(ParallelPngWriter, LentRowsMayChangeOnceCodedAndStartTheirPieces)
{
    const int32_t width = 97;
    const int32_t height = 150;
    const int32_t bandRows = 10;
    const int64_t rowBytes = int64_t{width} * 4;
    const std::vector<uint8_t> pixels = Content("video", width, height);
    const std::string path = TempFile("lent.png");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    PngWriterOptions options;
    options.pieceBytes = 4 * rowBytes;
    options.threads = 4;
    ParallelPngWriter writer(fd, path, options);
    writer.Start(width, height, {});
    ASSERT_TRUE(writer.LendsRows());
    std::vector<uint8_t> band(static_cast<size_t>(bandRows * rowBytes));
    std::vector<uint32_t> lentFrom;
    for (int32_t y = 0; y < height; y += bandRows) {
        writer.WaitUntilCoded(y);
        std::fill(band.begin(), band.end(), 0xA5); // what a band's next rows would overwrite
        const int32_t n = std::min(bandRows, height - y);
        std::copy_n(pixels.begin() + rowBytes * y, n * rowBytes, band.begin());
        if (y / bandRows % 2 == 0) {
            writer.LendRows(band.data(), n, rowBytes);
            lentFrom.push_back(static_cast<uint32_t>(y));
        } else {
            writer.WriteRows(band.data(), n, rowBytes);
        }
    }
    writer.WaitUntilCoded(height);
    std::fill(band.begin(), band.end(), 0x5A);
    writer.Finish({});
    close(fd);

    EXPECT_TRUE(DecodeWithLibpng(path).pixels == pixels);
    const std::vector<uint32_t> starts = PieceRows(ReadChunks(path));
    for (uint32_t y : lentFrom) {
        EXPECT_NE(std::find(starts.begin(), starts.end(), y), starts.end()) << "no piece starts at row " << y;
    }
    std::remove(path.c_str());
}

TEST(ParallelPngWriter, PrimedPiecesCarryNoIndex)
{
    const std::vector<uint8_t> pixels = Content("video", 50, 60);
    const std::string path = TempFile("primed.png");
    PngWriterOptions options;
    options.level = 1;
    options.primeWindow = true;
    // At 200 bytes a row this cuts the 60 rows into several pieces, so that there are earlier rows
    // to prime with.
    options.pieceBytes = 1000;
    WritePng(path, pixels, 50, 60, options);
    // Such a piece needs the rows before it to be inflated, so the file must not offer its pieces
    // for separate reading. As a plain PNG it still decodes, which the next check shows.
    EXPECT_FALSE(ReadChunks(path).hasIndex);
    EXPECT_TRUE(DecodeWithLibpng(path).pixels == pixels);
    std::remove(path.c_str());
}

} // namespace
