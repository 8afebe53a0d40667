// Pictures whose data goes past what their header describes, or whose size
// does not fit the record, cost what the header allows: data past the last
// row is refused without being inflated, and an image the plug-in refuses
// is never decoded.

#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "ProgramRunner.h"
#include "support/ClipWriter.h"

namespace cli_tests {
namespace {

// A 4 x 6 picture and 256 MiB of zero bytes more in its image data: a save
// and a new clip of it refuse the data past the last row, and a picture of
// the same rows without it is taken.
TEST(PictureData, DataPastTheLastRowIsRefusedBySaveAndNew)
{
    const std::string dir = FreshDirectory("data-past-last-row");
    testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(2, 4, 2, 1));
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/open.png"}).exitCode, 0);
    const Picture picture = ReadPicture(dir + "/open.png");
    PngChunks png;
    png.width = picture.width;
    png.height = picture.height;
    png.texts = {RecordText(dir + "/open.png")};
    for (const int64_t extra : {int64_t{0}, int64_t{256} << 20}) {
        SCOPED_TRACE(extra);
        png.imageData = ImageStream(picture, extra);
        testing_support::WriteFile(dir + "/image.png", PngFileBytes(png));
        for (const std::vector<std::string>& run :
             {std::vector<std::string>{"save", dir + "/image.png", dir + "/saved.cdl"},
              std::vector<std::string>{"new", dir + "/saved.cdl", "--from", dir + "/image.png"}}) {
            const RunResult r = RunProgram(run);
            if (extra == 0) {
                EXPECT_EQ(r.exitCode, 0) << r.err;
            } else {
                EXPECT_EQ(r.exitCode, 4) << r.err;
                EXPECT_NE(r.err.find("the image data goes on past the image's last row"), std::string::npos)
                    << r.err;
                EXPECT_FALSE(Exists(dir + "/saved.cdl"));
            }
            unlink((dir + "/saved.cdl").c_str());
        }
    }
}

// An interlaced 30000 x 30000 image whose image data is no zlib stream at
// all: its size is not the record's grid, the plug-in refuses the save, and
// the data is never looked at (a decoder would have called it damaged).
TEST(PictureData, AnInterlacedImageOfAnotherSizeIsRefusedWithoutDecoding)
{
    const std::string dir = FreshDirectory("interlaced-other-size");
    testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(2, 4, 2, 1));
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/open.png"}).exitCode, 0);
    PngChunks png;
    png.width = 30000;
    png.height = 30000;
    png.interlaced = true;
    png.texts = {RecordText(dir + "/open.png")};
    png.imageData = std::vector<uint8_t>(64, 0xEE);
    testing_support::WriteFile(dir + "/image.png", PngFileBytes(png));
    const RunResult r = RunProgram({"save", dir + "/image.png", dir + "/saved.cdl"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the image is 30000 x 30000"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir + "/saved.cdl"));
}

// An interlaced picture makes a frame as a plain one does.
TEST(PictureData, AnInterlacedPictureIsTheSameFrame)
{
    const std::string dir = FreshDirectory("interlaced-frame");
    const Picture picture = BlockRows(1, 13, 0, 11);
    WritePicture(dir + "/plain.png", picture);
    PngChunks png;
    png.width = picture.width;
    png.height = picture.height;
    png.interlaced = true;
    png.imageData = ImageStream(picture, 0, true);
    testing_support::WriteFile(dir + "/interlaced.png", PngFileBytes(png));
    ASSERT_EQ(RunProgram({"new", dir + "/a.cdl", "--from", dir + "/plain.png"}).exitCode, 0);
    const RunResult r = RunProgram({"new", dir + "/b.cdl", "--from", dir + "/interlaced.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing_support::ReadFile(dir + "/a.cdl"), testing_support::ReadFile(dir + "/b.cdl"));
}

} // namespace
} // namespace cli_tests
