// What reading outside input costs is bounded by what the input can hold,
// not by the file's size: the JSON read for a save or a new clip (sheet data,
// timing), the PNG pictures read as frames or as a save's image. Costs are
// seen as bytes read and bytes allocated, counted by this test program's own
// operator new.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/stat.h>

#include "PictureFiles.h"
#include "ProgramRunner.h"
#include "cli/ExitCodes.h"
#include "cli/FrameSources.h"
#include "imageio/FileError.h"
#include "imageio/JsonInput.h"
#include "imageio/PngImage.h"
#include "support/ClipWriter.h"

// The replacement operators pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<int64_t> gAllocated{0};

} // namespace

void* operator new(std::size_t size)
{
    gAllocated += static_cast<int64_t>(size);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Bytes allocated while the function runs.
template <typename F>
int64_t AllocatedBy(F&& f)
{
    const int64_t before = gAllocated;
    f();
    return gAllocated - before;
}

// A temporary file of the text `head`, then `count` times `unit`, then `tail`.
struct TextFile {
    TextFile(const std::string& head, const std::string& unit, int64_t count, const std::string& tail)
        : file(std::tmpfile())
    {
        std::fputs(head.c_str(), file);
        std::string block;
        for (int i = 0; i < 4096; ++i) {
            block += unit;
        }
        for (int64_t i = 0; i < count / 4096; ++i) {
            std::fwrite(block.data(), 1, block.size(), file);
        }
        for (int64_t i = 0; i < count % 4096; ++i) {
            std::fputs(unit.c_str(), file);
        }
        std::fputs(tail.c_str(), file);
        std::rewind(file);
    }
    ~TextFile() { std::fclose(file); }
    FILE* file;
};

// What a value of a parsed document may cost, allocations summed over its
// making (its own, its string's, its share of the arrays that grew to hold
// it): a few dozen bytes, and no more than this.
constexpr int64_t kMostValueBytes = imageio::kMostSheetValues * 160;

struct JsonCost {
    const char* name;
    std::string head;
    std::string unit;
    int64_t count;
    std::string tail;
    const char* problem; // empty: the document is read
    int64_t mostAllocatedBeyondTheText;
};

class JsonInputCost : public ::testing::TestWithParam<JsonCost> {};

// 64 MiB of "[" are refused for their nesting before a value is made;
// fifteen million empty strings (60 MB) where the values pass what sheet data of the
// most frames a save writes can hold, before a document of them all is
// built; sheet data of that size is read. What the reading allocates beyond
// the file's own text follows the values the document may hold, not the
// file's size (twenty million would take gigabytes).
TEST_P(JsonInputCost, StopsWhereTheDocumentGoesPastWhatSuchDataHolds)
{
    const JsonCost& c = GetParam();
    TextFile input(c.head, c.unit, c.count, c.tail);
    std::fflush(input.file);
    const std::string path = "/proc/self/fd/" + std::to_string(fileno(input.file));
    struct stat st {};
    ASSERT_EQ(fstat(fileno(input.file), &st), 0);
    std::string problem;
    const int64_t allocated = AllocatedBy([&] {
        try {
            imageio::ReadJsonFile(path, int64_t{64} << 20, imageio::kMostSheetValues);
        } catch (const imageio::FileError& f) {
            problem = f.what();
        }
    });
    EXPECT_LE(allocated, static_cast<int64_t>(st.st_size) + c.mostAllocatedBeyondTheText);
    if (*c.problem == '\0') {
        EXPECT_EQ(problem, "");
    } else {
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, JsonInputCost,
    ::testing::Values(JsonCost{"brackets", "", "[", (int64_t{64} << 20) - 1, "", "nested more than 16 deep", 1 << 20},
                      JsonCost{"empty_strings", "{\"frames\": [\"\"", ", \"\"", 15'000'000, "]}",
                               "values such data can hold", kMostValueBytes},
                      JsonCost{"a_sheet_of_many_frames", "{\"frames\": [0", ", {\"w\": 1, \"h\": 2}", 32767 * 8,
                               "]}", "", kMostValueBytes}),
    [](const auto& info) { return std::string(info.param.name); });

// Image data past the last row: reading stops within a bound of the last
// row's own data, instead of at the end of the 256 MiB the stream inflates
// to, whichever way the rows are read.
TEST(PngCost, DataPastTheLastRowStopsTheReadingNearIt)
{
    const std::string dir = cli_tests::FreshDirectory("cost-data-past-last-row");
    const cli_tests::Picture picture = cli_tests::BlockRows(0, 64, 0, 48);
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        cli_tests::PngChunks png;
        png.width = picture.width;
        png.height = picture.height;
        png.interlaced = interlaced;
        png.imageData = cli_tests::ImageStream(picture, int64_t{256} << 20, interlaced);
        const std::string path = dir + "/past.png";
        testing_support::WriteFile(path, cli_tests::PngFileBytes(png));
        const int64_t imageBytes = int64_t{64} * 4 * 48 + 48; // the rows, stored, with their filter bytes
        ASSERT_GT(static_cast<int64_t>(png.imageData.size()), 8 * imageBytes + (int64_t{256} << 10));
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        {
            imageio::PngReader reader(file, path);
            reader.ReadForm();
            std::vector<uint8_t> rgba(static_cast<size_t>(64) * 4 * 48);
            const auto read = [&] {
                if (interlaced) {
                    reader.ReadInterlaced(rgba.data(), 64 * 4, [] { return false; });
                } else {
                    for (int32_t y = 0; y < 48; ++y) {
                        reader.ReadNextRow(rgba.data() + y * 64 * 4);
                    }
                }
            };
            EXPECT_THROW(read(), imageio::FileError);
            // The last row's data, 64 KiB of slack and a read-ahead.
            EXPECT_LE(reader.ImageDataBytesRead(), imageBytes + (int64_t{128} << 10));
        }
        EXPECT_LE(std::ftell(file), 8 * imageBytes + (int64_t{256} << 10));
        std::fclose(file);
    }
}

// A large interlaced picture (past the 16 MiB that are decoded a few ahead)
// becomes a frame with no second copy of it: what the frame source
// allocates while decoding it is a small part of its size.
TEST(PngCost, AnInterlacedFrameIsDecodedWithoutACopyOfIt)
{
    const std::string dir = cli_tests::FreshDirectory("cost-interlaced-frame");
    const cli_tests::Picture picture = cli_tests::BlockRows(0, 2100, 0, 2048);
    cli_tests::PngChunks png;
    png.width = picture.width;
    png.height = picture.height;
    png.interlaced = true;
    png.imageData = cli_tests::ImageStream(picture, 0, true);
    testing_support::WriteFile(dir + "/f.png", cli_tests::PngFileBytes(png));
    std::unique_ptr<cli::FrameSource> frames = cli::PngFrames({dir + "/f.png"}, false);
    std::vector<uint8_t> rgba(picture.rgba.size());
    const int64_t allocated = AllocatedBy([&] { ASSERT_TRUE(frames->Next(rgba.data())); });
    EXPECT_LT(allocated, static_cast<int64_t>(picture.rgba.size()) / 8);
    EXPECT_EQ(rgba, picture.rgba);
}

} // namespace
