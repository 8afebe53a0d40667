// Open a clip to an image and save it back: the clip comes back byte for
// byte (with the trailer's grid fields as a reader derives them), for PNG
// and PAM, and the opened image holds the grid the layout defines.

#include <gtest/gtest.h>

#include <cstring>

#include "ImageBytes.h"
#include "ProgramRunner.h"
#include "support/GridClip.h"

namespace cli_tests {
namespace {

using testing_support::Clip;
using testing_support::ClipShape;

struct RoundTripCase {
    const char* name;
    ClipShape shape;
    int64_t tailBytes; // -1: as the layout writes it
    int16_t gridRows;  // as a reader derives them
    int16_t gridColumns;
};

std::vector<RoundTripCase> Cases()
{
    // Stored grid fields that a reader must not trust, and a tail cut down to the trailer.
    ClipShape oneColumn = Clip(5, 4, 3, 1);
    oneColumn.storedColumnGap = 0;
    oneColumn.storedGridRows = 5;
    oneColumn.storedGridColumns = 7;
    return {
        {"one_column_short_tail", oneColumn, 36, 5, 1},
        // 119 blocks of 256 rows: two columns of 60, the last cell empty.
        {"two_columns_one_empty_cell", Clip(119, 2, 240, 16), -1, 60, 2},
        // Blocks of 10000 rows: three columns of three, two empty cells.
        {"three_columns_two_empty_cells", Clip(7, 3, 9990, 10), -1, 3, 3},
    };
}

// The program's image memory: its default, and so little that every row but
// one goes through a file, in whatever order the rows come.
struct Memory {
    const char* name;
    std::vector<std::string> option;
};

class RoundTrip : public ::testing::TestWithParam<std::tuple<RoundTripCase, const char*, Memory>> {};

TEST_P(RoundTrip, SavedClipEqualsTheOriginal)
{
    const auto& [c, format, memory] = GetParam();
    const std::string dir = FreshDirectory(std::string(c.name) + "-" + format + "-" + memory.name);
    const std::string clip = dir + "/clip.cdl";
    const std::string image = dir + "/image." + format;
    const std::string saved = dir + "/saved.cdl";
    testing_support::WriteClip(clip, c.shape, c.tailBytes);

    std::vector<std::string> open{"open", clip, image};
    open.insert(open.end(), memory.option.begin(), memory.option.end());
    const RunResult opened = RunProgram(open);
    ASSERT_EQ(opened.exitCode, 0) << opened.err;
    EXPECT_EQ(opened.err, "");
    std::vector<std::string> save{"save", image, saved};
    save.insert(save.end(), memory.option.begin(), memory.option.end());
    const RunResult savedRun = RunProgram(save);
    ASSERT_EQ(savedRun.exitCode, 0) << savedRun.err;
    EXPECT_EQ(savedRun.err, "");

    EXPECT_EQ(testing_support::ReadFile(saved), SavedClipBytes(c.shape, c.gridRows, c.gridColumns));
    // Only the three files: nothing temporary is left behind.
    EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{"clip.cdl", std::string("image.") + format, "saved.cdl"}));
}

INSTANTIATE_TEST_SUITE_P(Clips, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Values("png", "pam"),
                                            ::testing::Values(Memory{"default_memory", {}},
                                                              Memory{"one_row_of_memory", {"--image-memory", "1"}})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param) + "_" +
                                    std::get<2>(info.param).name;
                         });

// zlib's levels go the same way as the fast coder; a level that is neither is
// a wrong command line.
TEST(PngLevel, ZlibLevelsRoundTripAndOtherLevelsAreRefused)
{
    const RoundTripCase c = Cases()[1];
    const std::string dir = FreshDirectory("png-levels");
    const std::string clip = dir + "/clip.cdl";
    testing_support::WriteClip(clip, c.shape, c.tailBytes);
    for (const char* level : {"1", "9"}) {
        const RunResult opened = RunProgram({"open", "--png-level", level, clip, dir + "/image.png"});
        ASSERT_EQ(opened.exitCode, 0) << opened.err;
        const RunResult saved = RunProgram({"save", dir + "/image.png", dir + "/saved.cdl"});
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
        EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), SavedClipBytes(c.shape, c.gridRows, c.gridColumns))
            << "level " << level;
    }
    for (const char* level : {"0", "10", "fastest"}) {
        EXPECT_EQ(RunProgram({"open", "--png-level", level, clip, dir + "/other.png"}).exitCode, 2) << level;
    }
}

// A clip whose frame blocks stay within 2 GiB but whose tail takes the file
// past 2^31 - 1 bytes (one frame of 17895 x 30000, sparse here): its trailer
// lies beyond any 32-bit offset, yet it opens, and saves back the same.
TEST(LargeClip, AClipPast2GiBOpensAndSavesBackTheSame)
{
    const ClipShape shape = testing_support::AsSaved({Clip(1, 17895, 30000, 0), 1, 1});
    const std::string dir = FreshDirectory("large-clip");
    testing_support::WriteSparseClip(dir + "/clip.cdl", shape, {});
    const RunResult opened = RunProgram({"open", "--no-sync", dir + "/clip.cdl", dir + "/image.png"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err;
    const RunResult saved = RunProgram({"save", "--no-sync", dir + "/image.png", dir + "/saved.cdl"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(Shell("cmp " + dir + "/clip.cdl " + dir + "/saved.cdl"), 0);
    EXPECT_EQ(Shell("rm -f " + dir + "/clip.cdl " + dir + "/saved.cdl"), 0);
}

// With the default memory every cell row lands in a band; with one row of
// memory every cell goes to its place in the file a row at a time.
class OpenedImage : public ::testing::TestWithParam<Memory> {};

TEST_P(OpenedImage, HoldsTheGridGapBandsEmptyCellsRecordAndPitch)
{
    const ClipShape shape = Clip(119, 2, 240, 16); // two columns of 60 cells of 256 rows
    const std::string dir = FreshDirectory(std::string("opened-image-") + GetParam().name);
    testing_support::WriteClip(dir + "/clip.cdl", shape);
    std::vector<std::string> open{"open", dir + "/clip.cdl", dir + "/image.pam"};
    open.insert(open.end(), GetParam().option.begin(), GetParam().option.end());
    const RunResult opened = RunProgram(open);
    ASSERT_EQ(opened.exitCode, 0) << opened.err;

    const Pam pam = ReadPam(dir + "/image.pam");
    ASSERT_EQ(pam.width, 14); // 2 + 10 + 2
    ASSERT_EQ(pam.height, 60 * 256);
    ASSERT_EQ(pam.depth, 4);
    for (int32_t k = 0; k < 120; ++k) {
        const int32_t top = (k / 2) * 256;
        const int32_t left = (k % 2) * 12;
        const std::vector<uint8_t> block =
            k < 119 ? testing_support::FrameBlock(shape, k) : std::vector<uint8_t>(256 * 2 * 4, 0);
        for (int32_t y = 0; y < 256; ++y) {
            ASSERT_EQ(0, std::memcmp(pam.Pixel(left, top + y), &block[static_cast<size_t>(y) * 8], 8))
                << "cell " << k << " row " << y;
            for (int32_t x = 2; x < 12; ++x) {
                ASSERT_EQ(pam.Pixel(x, top + y)[0], 0xBF) << "gap band at row " << top + y;
                ASSERT_EQ(pam.Pixel(x, top + y)[3], 0xBF) << "gap band at row " << top + y;
            }
        }
    }
    const std::vector<std::string> expected = {
        "Cadrelune CDLs " + RecordText(shape, 60, 2),
        "Cadrelune pitch vertical 256 horizontal 12",
    };
    ASSERT_EQ(pam.comments.size(), 2u);
    EXPECT_EQ(pam.comments[0], expected[0]);
    EXPECT_EQ(pam.comments[1].substr(0, expected[1].size()), expected[1]);
}

INSTANTIATE_TEST_SUITE_P(Memory, OpenedImage,
                         ::testing::Values(Memory{"default_memory", {}},
                                           Memory{"one_row_of_memory", {"--image-memory", "1"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a terminal, reportProgress drives a bar on standard error: cells for
// an open, frames for a save, each named.
TEST(Progress, ABarRunsOnATerminal)
{
    if (Shell("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    const ClipShape shape = Clip(119, 2, 240, 16); // 120 cells, 119 frames
    const std::string dir = FreshDirectory("progress");
    testing_support::WriteClip(dir + "/clip.cdl", shape);
    const auto onTerminal = [&dir](const std::string& arguments) {
        const std::string command = std::string(CADRELUNE_PROGRAM) + " " + arguments;
        EXPECT_EQ(Shell("script -qec '" + command + "' /dev/null > " + dir + "/terminal.txt"), 0);
        const std::vector<uint8_t> shown = testing_support::ReadFile(dir + "/terminal.txt");
        return std::string(shown.begin(), shown.end());
    };
    const std::string open = onTerminal("open " + dir + "/clip.cdl " + dir + "/image.pam");
    EXPECT_NE(open.find("\ropen ["), std::string::npos) << open;
    EXPECT_NE(open.find("100% 120/120 cells"), std::string::npos) << open;
    const std::string save = onTerminal("save " + dir + "/image.pam " + dir + "/saved.cdl");
    EXPECT_NE(save.find("\rsave ["), std::string::npos) << save;
    EXPECT_NE(save.find("100% 119/119 frames"), std::string::npos) << save;
    EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), SavedClipBytes(shape, 60, 2));
}

// On a narrow terminal every line the bar draws fits its width, so that
// nothing wraps onto the next line.
TEST(Progress, FitsANarrowTerminal)
{
    constexpr int kColumns = 30;
    const ClipShape shape = Clip(119, 2, 240, 16);
    const std::string dir = FreshDirectory("progress-narrow");
    testing_support::WriteClip(dir + "/clip.cdl", shape);
    const struct {
        std::vector<std::string> arguments;
        const char* last;
    } runs[] = {
        {{"open", dir + "/clip.cdl", dir + "/image.png"}, "100% 120/120 cells"},
        {{"save", dir + "/image.png", dir + "/saved.cdl"}, "100% 119/119 frames"},
    };
    for (const auto& run : runs) {
        const RunResult r = RunOnTerminal(run.arguments, kColumns);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(run.last), std::string::npos) << r.out;
        // What lies between line starts, without the erase-line sequence.
        std::string shown;
        for (size_t i = 0; i < r.out.size(); ++i) {
            if (r.out.compare(i, 3, "\033[K") == 0) {
                i += 2;
            } else if (r.out[i] == '\r' || r.out[i] == '\n') {
                EXPECT_LE(shown.size(), static_cast<size_t>(kColumns)) << shown;
                shown.clear();
            } else {
                shown += r.out[i];
            }
        }
        EXPECT_LE(shown.size(), static_cast<size_t>(kColumns)) << shown;
    }
    EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), SavedClipBytes(shape, 60, 2));
}

} // namespace
} // namespace cli_tests
