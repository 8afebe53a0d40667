// Images that another editor (ImageMagick) edited or re-saved in another PNG
// form come back as clips with exactly those pixels, or are refused when
// their geometry changed or their record was dropped.

#include <gtest/gtest.h>

#include "ImageBytes.h"
#include "ProgramRunner.h"

namespace cli_tests {
namespace {

using testing_support::ClipShape;

// One column of 6 blocks of 8 x (5 + 2) pixels, so the image has no gap
// bands: grey levels of a few values and alpha 255 everywhere, which every
// PNG form can hold exactly.
ClipShape GreyShape()
{
    ClipShape shape = testing_support::Clip(6, 8, 5, 2);
    shape.storedColumnGap = 10;
    shape.storedGridRows = 6;
    shape.storedGridColumns = 1;
    return shape;
}

uint8_t GreyLevel(int32_t frame, int32_t row, int32_t column)
{
    return static_cast<uint8_t>(testing_support::FramePixelByte(frame, row, column, 0) & 0xF0);
}

// The clip straight from the layout: blocks, zero tail, big-endian trailer.
std::vector<uint8_t> GreyClipBytes()
{
    const ClipShape shape = GreyShape();
    std::vector<uint8_t> bytes;
    for (int32_t k = 0; k < shape.frameCount; ++k) {
        for (int32_t y = 0; y < shape.frameHeight + shape.separatorRows; ++y) {
            for (int32_t x = 0; x < shape.frameWidth; ++x) {
                const uint8_t v = GreyLevel(k, y, x);
                bytes.insert(bytes.end(), {v, v, v, 0xFF});
            }
        }
    }
    bytes.insert(bytes.end(), static_cast<size_t>(64 * shape.frameWidth - 36), 0);
    const std::vector<uint8_t> trailer = testing_support::TrailerFileBytes(shape);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

class EditedImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveImageMagick()) {
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        }
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = FreshDirectory(std::string(test->test_suite_name()) + "-" + test->name());
        original = GreyClipBytes();
        testing_support::WriteFile(dir + "/clip.cdl", original);
        const RunResult r = RunProgram({"open", dir + "/clip.cdl", dir + "/image.png"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    int Convert(const std::string& arguments) { return Shell("convert " + arguments + " 2>/dev/null"); }
    std::string dir;
    std::vector<uint8_t> original;
};

TEST_F(EditedImage, PixelsPaintedInACellAndInASeparatorRowReachTheClip)
{
    // Pixel (3, 1) of frame 0 and pixel (6, 5) of frame 2, a separator row;
    // the image keeps its alpha channel.
    ASSERT_EQ(Convert(dir + "/image.png -fill '#102030' -draw 'color 3,1 point' -fill '#405060' -draw 'color 6,19 point' PNG32:" +
                      dir + "/edited.png"),
              0);
    const RunResult r = RunProgram({"save", dir + "/edited.png", dir + "/saved.cdl"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> expected = original;
    const size_t block = 7 * 8 * 4;
    const size_t first = (1 * 8 + 3) * 4;
    const size_t second = 2 * block + (5 * 8 + 6) * 4;
    expected[first + 0] = 0x10, expected[first + 1] = 0x20, expected[first + 2] = 0x30;
    expected[second + 0] = 0x40, expected[second + 1] = 0x50, expected[second + 2] = 0x60;
    EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), expected);
}

struct Form {
    const char* name;
    const char* convertOptions; // how ImageMagick re-saves the image
    bool fillAlpha;
};

class ResavedForm : public EditedImage, public ::testing::WithParamInterface<Form> {};

TEST_P(ResavedForm, ComesBackAsTheSameClip)
{
    const Form& form = GetParam();
    ASSERT_EQ(Convert(dir + "/image.png " + form.convertOptions + " " + dir + "/resaved.png"), 0);
    std::vector<std::string> arguments{"save", dir + "/resaved.png", dir + "/saved.cdl"};
    if (form.fillAlpha) {
        arguments.push_back("--fill-alpha");
    }
    const RunResult r = RunProgram(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), original);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ResavedForm,
    ::testing::Values(Form{"palette", "-define png:color-type=3", true},
                      Form{"grey", "-define png:color-type=0 -define png:bit-depth=8", true},
                      Form{"grey_alpha", "-define png:color-type=4", false},
                      Form{"rgb_16_bit", "-define png:color-type=2 -define png:bit-depth=16", true},
                      Form{"rgba_16_bit", "-define png:color-type=6 -define png:bit-depth=16", false},
                      Form{"interlaced", "-interlace PNG -define png:color-type=6 -define png:bit-depth=8", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditedImage, AResizedImageGetsTheNotice)
{
    ASSERT_EQ(Convert(dir + "/image.png -resize 50% " + dir + "/resized.png"), 0);
    const RunResult r = RunProgram({"save", dir + "/resized.png", dir + "/saved.cdl"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("It cannot be saved in Cadrelune format."), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir + "/saved.cdl"));
}

TEST_F(EditedImage, AStrippedImageIsSavedWithLike)
{
    ASSERT_EQ(Convert(dir + "/image.png -strip PNG32:" + dir + "/stripped.png"), 0);
    const RunResult refused = RunProgram({"save", dir + "/stripped.png", dir + "/saved.cdl"});
    EXPECT_EQ(refused.exitCode, 4);
    EXPECT_NE(refused.err.find("--like"), std::string::npos) << refused.err;
    EXPECT_FALSE(Exists(dir + "/saved.cdl"));

    const RunResult like = RunProgram({"save", dir + "/stripped.png", dir + "/saved.cdl", "--like", dir + "/clip.cdl"});
    ASSERT_EQ(like.exitCode, 0) << like.err;
    EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), original);
}

} // namespace
} // namespace cli_tests

namespace cli_tests {
namespace {

// A clip of more than one grid column opens as a picture 30000 rows tall,
// past the 16000 pixels a side that Debian's ImageMagick policy allows; a
// policy file of the user's own, named by MAGICK_CONFIGURE_PATH, lifts the
// limit, and the edit comes back into the clip with its record intact.
TEST(ImageMagickPolicy, AUserPolicyLetsConvertEditAGridOfSeveralColumns)
{
    if (!HaveImageMagick()) {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    // Five frames of 4 x 10000 rows: two grid columns, an 18 x 30000 picture.
    ClipShape shape;
    shape.frameCount = 5;
    shape.frameWidth = 4;
    shape.frameHeight = 9990;
    shape.separatorRows = 10;
    const std::string dir = FreshDirectory("imagemagick-policy");
    // Opaque frames: ImageMagick need not keep the colour of a transparent pixel.
    const size_t frameBytes = static_cast<size_t>(shape.frameCount * testing_support::BlockBytes(shape));
    const auto opaque = [frameBytes](std::vector<uint8_t> bytes) {
        for (size_t i = 3; i < frameBytes; i += 4) {
            bytes[i] = 0xFF;
        }
        return bytes;
    };
    testing_support::WriteFile(dir + "/clip.cdl", opaque(testing_support::ClipBytes(shape)));
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/image.png"}).exitCode, 0);

    // Pixel (1, 5) of frame 3, the first cell of grid row 1's second column.
    const std::string edit = "convert " + dir + "/image.png -fill '#102030' -draw 'color 15,10005 point' PNG32:" +
                             dir + "/edited.png 2>" + dir + "/convert.txt";
    EXPECT_NE(Shell(edit), 0) << "the system policy no longer refuses 30000 rows";

    const std::string policy = "<policymap>\n"
                               "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
                               "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
                               "  <policy domain=\"resource\" name=\"area\" value=\"2GP\"/>\n"
                               "</policymap>\n";
    testing_support::WriteFile(dir + "/policy.xml", std::vector<uint8_t>(policy.begin(), policy.end()));
    ASSERT_EQ(Shell("MAGICK_CONFIGURE_PATH=" + dir + " " + edit), 0);
    const RunResult r = RunProgram({"save", dir + "/edited.png", dir + "/saved.cdl"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::vector<uint8_t> expected = opaque(SavedClipBytes(shape, 3, 2));
    const size_t at = 3 * testing_support::BlockBytes(shape) + (5 * 4 + 1) * 4;
    expected[at + 0] = 0x10, expected[at + 1] = 0x20, expected[at + 2] = 0x30;
    EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), expected);
}

} // namespace
} // namespace cli_tests
