// thumbnail: the first frames, two to a row, scaled so that the longer side
// is the size asked for, read through the plug-in without reading the rest of
// the clip.

#include <gtest/gtest.h>

#include "ImageBytes.h"
#include "ProgramRunner.h"

namespace cli_tests {
namespace {

// netpbm (a package the machine always has) turns the PNG into a PAM that
// the tests read by hand.
Pam ReadPng(const std::string& png)
{
    const std::string pam = png + ".pam";
    EXPECT_EQ(Shell("pngtopam -alphapam '" + png + "' > '" + pam + "'"), 0);
    return ReadPam(pam);
}

struct SizeCase {
    const char* name;
    testing_support::ClipShape shape;
    int32_t size;
    int32_t width;
    int32_t height;
};

class ThumbnailSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ThumbnailSize, GivesTheLongerSideTheSizeAskedFor)
{
    const SizeCase& c = GetParam();
    const std::string dir = FreshDirectory(std::string("thumbnail-") + c.name);
    testing_support::WriteClip(dir + "/clip.cdl", c.shape);
    const RunResult r = RunProgram({"thumbnail", "-s", std::to_string(c.size), dir + "/clip.cdl", dir + "/t.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Pam pam = ReadPng(dir + "/t.png");
    EXPECT_EQ(pam.width, c.width);
    EXPECT_EQ(pam.height, c.height);
    EXPECT_EQ(pam.depth, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, ThumbnailSize,
    ::testing::Values(
        // Four frames of 8 x 6 picture rows make a sheet of 16 x 12.
        SizeCase{"many_frames", testing_support::Clip(300, 8, 6, 2), 64, 64, 48},
        SizeCase{"one_frame", testing_support::Clip(1, 10, 4, 0), 64, 64, 26},
        SizeCase{"two_frames_in_a_row", testing_support::Clip(2, 4, 3, 1), 16, 16, 6},
        SizeCase{"three_frames", testing_support::Clip(3, 5, 4, 1), 40, 40, 32},
        // Frames of no picture rows show their whole block.
        SizeCase{"separators_only", testing_support::Clip(4, 6, 0, 3), 12, 12, 6},
        // The first frames stand in different grid rows when a row holds one.
        SizeCase{"frames_down_a_column", testing_support::Clip(4, 3, 2, 0), 6, 6, 4},
        SizeCase{"shrunk", testing_support::Clip(5, 300, 200, 10), 128, 128, 85}),
    [](const auto& info) { return std::string(info.param.name); });

// Channel c of sheet pixel (x, y): frames two to a row, picture rows only.
uint8_t SheetByte(int32_t frameWidth, int32_t frameRows, int32_t x, int32_t y, int32_t c)
{
    const int32_t frame = y / frameRows * 2 + x / frameWidth;
    return testing_support::FramePixelByte(frame, y % frameRows, x % frameWidth, c);
}

// In one grid column, and in two (blocks of 10000 rows, three to a column),
// where gap bands come between the cells.
TEST(Thumbnail, EnlargesByRepeatingPixels)
{
    for (const int16_t separator : {int16_t{1}, int16_t{9998}}) {
        const std::string dir = FreshDirectory("thumbnail-enlarged-" + std::to_string(separator));
        testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(4, 2, 2, separator));
        ASSERT_EQ(RunProgram({"thumbnail", "-s", "8", dir + "/clip.cdl", dir + "/t.png"}).exitCode, 0);
        const Pam pam = ReadPng(dir + "/t.png");
        ASSERT_EQ(pam.width, 8);
        ASSERT_EQ(pam.height, 8);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                for (int32_t c = 0; c < 4; ++c) {
                    ASSERT_EQ(pam.Pixel(x, y)[c], SheetByte(2, 2, x / 2, y / 2, c))
                        << separator << ": " << x << "," << y << " " << c;
                }
            }
        }
    }
}

TEST(Thumbnail, ShrinksByAveragingPixels)
{
    const std::string dir = FreshDirectory("thumbnail-shrunk");
    testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(4, 4, 4, 2));
    ASSERT_EQ(RunProgram({"thumbnail", "-s", "4", dir + "/clip.cdl", dir + "/t.png"}).exitCode, 0);
    const Pam pam = ReadPng(dir + "/t.png");
    ASSERT_EQ(pam.width, 4);
    ASSERT_EQ(pam.height, 4);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            for (int32_t c = 0; c < 4; ++c) {
                int32_t sum = 0;
                for (int32_t dy = 0; dy < 2; ++dy) {
                    for (int32_t dx = 0; dx < 2; ++dx) {
                        sum += SheetByte(4, 4, 2 * x + dx, 2 * y + dy, c);
                    }
                }
                ASSERT_EQ(pam.Pixel(x, y)[c], (sum + 2) / 4) << x << "," << y << " " << c;
            }
        }
    }
}

TEST(Thumbnail, ReadsOnlyTheFramesItShows)
{
    const std::string dir = FreshDirectory("thumbnail-reads");
    testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(300, 8, 6, 2));
    const RunResult r = RunProgram({"thumbnail", "--trace", dir + "/clip.cdl", dir + "/t.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    size_t reads = 0;
    for (size_t at = r.err.find("FSRead("); at != std::string::npos; at = r.err.find("FSRead(", at + 1)) {
        ++reads;
    }
    EXPECT_EQ(reads, 4u);
    EXPECT_NE(r.err.find("read continue -> resultCancelled"), std::string::npos) << r.err;
}

TEST(Thumbnail, RefusesWhatIsNoClipAndLeavesNoPicture)
{
    const std::string dir = FreshDirectory("thumbnail-refused");
    testing_support::WriteFile(dir + "/text.cdl", std::vector<uint8_t>(100, 'x'));
    const RunResult r = RunProgram({"thumbnail", dir + "/text.cdl", dir + "/t.png"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("not a Cadrelune file: its last 36 bytes do not start with"), std::string::npos)
        << r.err;
    EXPECT_EQ(DirectoryEntries(dir), std::vector<std::string>{"text.cdl"});
}

} // namespace
} // namespace cli_tests
