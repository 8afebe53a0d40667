// The program's image documents driven straight, as the in-process host
// drives them, with transfers in orders and sizes that a plug-in's grid walk
// never produces: bottom rows first, shuffled, taller than the memory
// window, straddling its bands, with padded rows. Every pixel must land where
// its rectangle says (and stay zero where no transfer came), in a PAM written
// in place and in a PNG encoded in row order, and a PAM read in place must
// give back each rectangle's pixels. The files are checked by the test's own
// PAM parser and by libpng.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <fcntl.h>
#include <png.h>
#include <random>
#include <unistd.h>

#include "ImageBytes.h"
#include "ProgramRunner.h"
#include "cli/PamDocuments.h"
#include "cli/PngDocuments.h"
#include "cli/OutputFile.h"

namespace cli_tests {
namespace {

constexpr int32_t kColumns = 45;
constexpr int32_t kRows = 70;

enum class Order { rowOrder, bottomFirst, shuffled };

struct TransferCase {
    const char* name;
    int32_t tileRows;
    int32_t tileColumns;
    Order order;
    int64_t memoryBytes; // the documents' image memory
    int32_t rowPadding;  // bytes after each row of the transfer buffer
    bool skipOne;        // one tile never comes
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

std::vector<TransferCase> Cases()
{
    const int64_t row = int64_t{kColumns} * 4;
    return {
        {"cells_in_row_order", 10, 9, Order::rowOrder, int64_t{64} << 20, 0, false},
        {"bottom_first_straddling_bands", 7, 45, Order::bottomFirst, 10 * row, 0, false},
        {"shuffled_in_bands_of_two_rows", 5, 8, Order::shuffled, 4 * row, 0, false},
        {"shuffled_taller_than_the_window", 33, 11, Order::shuffled, 1, 0, false},
        {"padded_rows_one_tile_missing", 12, 13, Order::shuffled, 6 * row, 12, true},
        {"whole_image_at_once", kRows, kColumns, Order::rowOrder, 8 * row, 0, false},
    };
}

uint8_t Sample(int32_t x, int32_t y, int32_t channel)
{
    return static_cast<uint8_t>(x * 5 + y * 3 + channel * 71 + (x ^ y));
}

transferbuffer::TransferLayout Layout(int32_t top, int32_t left, int32_t bottom, int32_t right, int32_t padding)
{
    transferbuffer::TransferLayout layout{};
    layout.rect = {static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                   static_cast<int16_t>(right)};
    layout.rowStride = (right - left) * 4 + padding;
    layout.pixelStride = 4;
    layout.channelStride = 1;
    layout.firstChannel = 0;
    layout.lastChannel = 3;
    return layout;
}

std::vector<transferbuffer::TransferLayout> Tiles(const TransferCase& c)
{
    std::vector<transferbuffer::TransferLayout> tiles;
    for (int32_t top = 0; top < kRows; top += c.tileRows) {
        for (int32_t left = 0; left < kColumns; left += c.tileColumns) {
            tiles.push_back(Layout(top, left, std::min(kRows, top + c.tileRows), std::min(kColumns, left + c.tileColumns),
                                   c.rowPadding));
        }
    }
    if (c.order == Order::bottomFirst) {
        std::reverse(tiles.begin(), tiles.end());
    } else if (c.order == Order::shuffled) {
        std::shuffle(tiles.begin(), tiles.end(), std::mt19937(20261223));
    }
    if (c.skipOne) {
        tiles.erase(tiles.begin() + static_cast<std::ptrdiff_t>(tiles.size() / 2));
    }
    return tiles;
}

// The transfer buffer of a tile, padding bytes included (set to a value no
// pixel must take).
std::vector<uint8_t> TileBuffer(const transferbuffer::TransferLayout& t)
{
    std::vector<uint8_t> buffer(static_cast<size_t>(t.rowStride) * t.Rows(), 0xEE);
    for (int32_t y = t.rect.top; y < t.rect.bottom; ++y) {
        for (int32_t x = t.rect.left; x < t.rect.right; ++x) {
            for (int32_t ch = 0; ch < 4; ++ch) {
                buffer[static_cast<size_t>((y - t.rect.top) * t.rowStride + (x - t.rect.left) * 4 + ch)] =
                    Sample(x, y, ch);
            }
        }
    }
    return buffer;
}

// The image the tiles make: their samples, zero where no tile came.
std::vector<uint8_t> Expected(const std::vector<transferbuffer::TransferLayout>& tiles)
{
    std::vector<uint8_t> image(static_cast<size_t>(kColumns) * kRows * 4, 0);
    for (const auto& t : tiles) {
        for (int32_t y = t.rect.top; y < t.rect.bottom; ++y) {
            for (int32_t x = t.rect.left; x < t.rect.right; ++x) {
                for (int32_t ch = 0; ch < 4; ++ch) {
                    image[static_cast<size_t>((y * kColumns + x) * 4 + ch)] = Sample(x, y, ch);
                }
            }
        }
    }
    return image;
}

std::vector<uint8_t> DecodePng(const std::string& path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        ADD_FAILURE() << path << ": " << png.message;
        return {};
    }
    png.format = PNG_FORMAT_RGBA;
    EXPECT_EQ(png.width, static_cast<png_uint_32>(kColumns));
    EXPECT_EQ(png.height, static_cast<png_uint_32>(kRows));
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << path << ": " << png.message;
    }
    return pixels;
}

class Transfers : public ::testing::TestWithParam<std::tuple<TransferCase, const char*>> {};

TEST_P(Transfers, EveryPixelLandsInTheOpenedImage)
{
    const auto& [c, format] = GetParam();
    const std::string dir = FreshDirectory(std::string("documents-") + c.name + "-" + format);
    const std::string path = dir + "/image." + format;
    const std::vector<transferbuffer::TransferLayout> tiles = Tiles(c);
    {
        cli::OutputFile output(path);
        std::unique_ptr<cli::OpenTarget> target;
        if (std::string(format) == "pam") {
            target = std::make_unique<cli::PamTarget>(output, c.memoryBytes);
        } else {
            target = std::make_unique<cli::PngTarget>(output, dir, c.memoryBytes);
        }
        target->documentRecord = [] { return imageio::RecordBytes{}; };
        ASSERT_TRUE(target->Describe(kColumns, kRows)) << target->Error();
        for (const auto& t : tiles) {
            ASSERT_EQ(target->Store(t, TileBuffer(t).data()), 0) << target->Error();
        }
        target->Finish(std::nullopt);
        output.Commit();
    }
    std::vector<uint8_t> pixels;
    if (std::string(format) == "pam") {
        const Pam pam = ReadPam(path);
        ASSERT_EQ(pam.width, kColumns);
        ASSERT_EQ(pam.height, kRows);
        pixels = pam.pixels;
    } else {
        pixels = DecodePng(path);
    }
    EXPECT_TRUE(pixels == Expected(tiles));
    // The spill file of a PNG goes with it.
    EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{std::string("image.") + format}));
}

INSTANTIATE_TEST_SUITE_P(Orders, Transfers, ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Values("pam", "png")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

// Rows go to the encoder once complete; a later transfer to them is refused
// rather than lost.
TEST(PngTransfers, ARepeatedTransferToEncodedRowsIsRefused)
{
    const std::string dir = FreshDirectory("documents-repeated-rows");
    cli::OutputFile output(dir + "/image.png");
    cli::PngTarget target(output, dir, int64_t{64} << 20);
    target.documentRecord = [] { return imageio::RecordBytes{}; };
    ASSERT_TRUE(target.Describe(kColumns, kRows)) << target.Error();
    const transferbuffer::TransferLayout firstRows = Layout(0, 0, 10, kColumns, 0);
    ASSERT_EQ(target.Store(firstRows, TileBuffer(firstRows).data()), 0) << target.Error();
    const transferbuffer::TransferLayout again = Layout(5, 3, 8, 9, 0);
    EXPECT_NE(target.Store(again, TileBuffer(again).data()), 0);
    EXPECT_NE(target.Error().find("again"), std::string::npos) << target.Error();
}

class PamInPlace : public ::testing::TestWithParam<TransferCase> {};

TEST_P(PamInPlace, EveryTransferReadsItsOwnPixels)
{
    const TransferCase& c = GetParam();
    const std::string path = FreshDirectory(std::string("pam-source-") + c.name) + "/image.pam";
    Pam pam;
    pam.width = kColumns;
    pam.height = kRows;
    pam.depth = 4;
    pam.comments = {" made by the test"};
    pam.pixels = Expected(Tiles({c.name, 1, 1, Order::rowOrder, 0, 0, false}));
    WritePam(path, pam);

    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    cli::PamSource source(fd, path, false, c.memoryBytes);
    for (const auto& t : Tiles(c)) {
        std::vector<uint8_t> buffer(static_cast<size_t>(t.rowStride) * t.Rows(), 0xEE);
        ASSERT_EQ(source.Fetch(t, buffer.data()), 0) << source.Error();
        ASSERT_TRUE(buffer == TileBuffer(t)) << "rectangle at row " << t.rect.top << ", column " << t.rect.left;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, PamInPlace, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A save of a whole folder meets every refusal in one process: a source that
// refuses its image at the header must close the file it was handed, or a
// large batch runs out of descriptors and fails images that were sound.
struct RefusedImage {
    const char* name;
    std::string bytes;
};

void PrintTo(const RefusedImage& c, std::ostream* os) { *os << c.name; }

class RefusedSource : public ::testing::TestWithParam<RefusedImage> {};

TEST_P(RefusedSource, ClosesTheFileItWasGiven)
{
    const RefusedImage& c = GetParam();
    const std::string path = FreshDirectory(std::string("refused-source-") + c.name) + "/image";
    {
        std::ofstream out(path, std::ios::binary);
        out << c.bytes;
    }
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const bool png = c.bytes.compare(0, 4, "\x89PNG") == 0;
    EXPECT_THROW(
        {
            if (png) {
                cli::PngSource source(fdopen(fd, "rb"), path, false, "/tmp", int64_t{1} << 20, [] { return false; });
            } else {
                cli::PamSource source(fd, path, false, int64_t{1} << 20);
            }
        },
        cli::Failure);
    errno = 0;
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF) << "the refused image's descriptor is still open";
}

INSTANTIATE_TEST_SUITE_P(Headers, RefusedSource,
                         ::testing::Values(
                             RefusedImage{"truncated_pam",
                                          "P7\nWIDTH 4\nHEIGHT 4\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\nabc"},
                             RefusedImage{"pam_beyond_the_host",
                                          "P7\nWIDTH 40000\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"},
                             RefusedImage{"png_without_a_header", std::string("\x89PNG\r\n\x1a\n", 8) + "garbage!"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cli_tests
