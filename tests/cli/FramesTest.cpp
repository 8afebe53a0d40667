// Clips made from pictures and videos, and frames and previews taken out of
// clips: what goes in must come out, pixel for pixel.

#include <gtest/gtest.h>

#include <sched.h>

#include "ImageBytes.h"
#include "PictureFiles.h"
#include "ProgramRunner.h"
#include "support/ClipWriter.h"
#include "support/GridClip.h"

namespace cli_tests {
namespace {

using testing_support::ClipShape;

// The clip new writes: the clip writer's blocks, zero reserved fields and
// the grid a reader derives in the trailer.
std::vector<uint8_t> ExpectedClip(const ClipShape& shape)
{
    ClipShape s = shape;
    s.reservedLong = 0;
    s.reservedShort = 0;
    std::fill(std::begin(s.spareBytes), std::end(s.spareBytes), 0);
    const Grid g = ReaderGrid(s.frameCount, s.frameHeight + s.separatorRows);
    return testing_support::ClipBytes(testing_support::AsSaved({s, g.rows, g.columns}));
}

// Frame k as picture k + 1 (f1.png, f2.png, ... so that plain sorting would
// put f10 before f2), and its separator rows as a picture of their own.
void WriteFramePictures(const ClipShape& s, const std::string& frames, const std::string& separators)
{
    for (int32_t k = 0; k < s.frameCount; ++k) {
        const std::string name = "/f" + std::to_string(k + 1) + ".png";
        WritePicture(frames + name, BlockRows(k, s.frameWidth, 0, s.frameHeight));
        if (s.separatorRows > 0) {
            WritePicture(separators + name, BlockRows(k, s.frameWidth, s.frameHeight, s.separatorRows));
        }
    }
}

std::vector<std::string> NewFrom(const std::string& clip, const std::string& frames, const ClipShape& s,
                                 const std::string& separators)
{
    std::vector<std::string> a{"new", clip, "--from", frames};
    if (s.separatorRows > 0) {
        a.insert(a.end(), {"--separator-from", separators});
    }
    return a;
}

// The program as on a machine of one core: it takes its workers from the
// CPU affinity, which it inherits from this thread.
RunResult RunOnOneCore(const std::vector<std::string>& arguments)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    RunResult r = RunProgram(arguments);
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    return r;
}

class FramesRoundTrip : public ::testing::TestWithParam<ClipShape> {};

TEST_P(FramesRoundTrip, PicturesToClipToFramesAndBackAreIdentical)
{
    const ClipShape s = GetParam();
    const std::string dir = FreshDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Shell("mkdir '" + dir + "/in' '" + dir + "/sep'");
    WriteFramePictures(s, dir + "/in", dir + "/sep");

    RunResult r = RunProgram(NewFrom(dir + "/clip.cdl", dir + "/in", s, dir + "/sep"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing_support::ReadFile(dir + "/clip.cdl"), ExpectedClip(s));
    // On one core the pictures are decoded on the reading thread itself.
    r = RunOnOneCore(NewFrom(dir + "/one-core.cdl", dir + "/in", s, dir + "/sep"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing_support::ReadFile(dir + "/one-core.cdl"), ExpectedClip(s));

    r = RunProgram({"frames", dir + "/clip.cdl", dir + "/out"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> names = DirectoryEntries(dir + "/out");
    ASSERT_EQ(names.size(), static_cast<size_t>(s.frameCount));
    for (int32_t k = 0; k < s.frameCount; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", k);
        ASSERT_EQ(names[static_cast<size_t>(k)], name);
        const Picture p = ReadPicture(dir + "/out/" + name);
        const Picture expected = BlockRows(k, s.frameWidth, 0, s.frameHeight);
        EXPECT_EQ(p.width, expected.width);
        EXPECT_EQ(p.height, expected.height);
        EXPECT_EQ(p.rgba, expected.rgba) << name;
    }

    r = RunProgram(NewFrom(dir + "/again.cdl", dir + "/out", s, dir + "/sep"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing_support::ReadFile(dir + "/again.cdl"), testing_support::ReadFile(dir + "/clip.cdl"));
    r = RunProgram({"frames", dir + "/again.cdl", dir + "/out2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(DirectoryEntries(dir + "/out2"), names);
    for (const std::string& name : names) {
        EXPECT_EQ(testing_support::ReadFile(dir + "/out2/" + name), testing_support::ReadFile(dir + "/out/" + name))
            << name;
    }

    if (s.separatorRows > 0) {
        r = RunProgram({"frames", dir + "/clip.cdl", dir + "/whole", "--with-separators"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Picture p = ReadPicture(dir + "/whole/frame-0001.png");
        EXPECT_EQ(p.rgba, BlockRows(1, s.frameWidth, 0, s.frameHeight + s.separatorRows).rgba);
    }
}

// Frames written into a folder that holds other pictures (a longer clip's
// frames from before, a picture of the user's) are written all the same, and
// the other pictures are named, since new --from the folder would take them.
TEST(Frames, NamesOtherPicturesInTheFolder)
{
    const std::string dir = FreshDirectory("frames-other-pictures");
    testing_support::WriteClip(dir + "/long.cdl", testing_support::Clip(5, 2, 1, 0));
    testing_support::WriteClip(dir + "/short.cdl", testing_support::Clip(2, 2, 1, 0));
    const struct {
        const char* clip;
        std::string warning; // after "warning: "; empty for none
    } runs[] = {
        {"long.cdl", ""},
        {"short.cdl", dir + "/out holds 3 other pictures besides the 2 frames of " + dir +
                          "/short.cdl (frame-0002.png, frame-0003.png, frame-0004.png); new --from " + dir +
                          "/out would take them as frames too\n"},
    };
    for (const auto& run : runs) {
        const RunResult r = RunProgram({"frames", dir + "/" + run.clip, dir + "/out"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, run.warning.empty() ? "" : "cadrelune: warning: " + run.warning);
    }
    EXPECT_EQ(DirectoryEntries(dir + "/out").size(), 5u);
}

// Twelve frames sort differently as text and as numbers; blocks of 7000 rows
// make grids of several columns, one with empty cells at its end. Rows of 8
// pixels are whole 16-byte units, which frames copies out of the plug-in's
// transfers with streaming stores when it has more than four workers.
INSTANTIATE_TEST_SUITE_P(Shapes, FramesRoundTrip,
                         ::testing::Values(testing_support::Clip(12, 5, 3, 2), testing_support::Clip(2, 1, 1, 0),
                                           testing_support::Clip(9, 2, 7000, 0), testing_support::Clip(10, 3, 6999, 1),
                                           testing_support::Clip(14, 8, 5, 2)));

struct Refusal {
    const char* name;
    std::vector<std::string> options;
    int exitCode;
    const char* message;
};

class NewFromRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(NewFromRefuses, NamesThePicture)
{
    const std::string dir = FreshDirectory(std::string("refuse-") + GetParam().name);
    WritePicture(dir + "/a.png", BlockRows(0, 4, 0, 3));
    WritePicture(dir + "/b-wide.png", BlockRows(1, 5, 0, 3));
    WritePicture(dir + "/c-rgb.png", BlockRows(2, 4, 0, 3), 3);
    WritePicture(dir + "/d-sep.png", BlockRows(2, 4, 0, 2));
    testing_support::WriteFile(dir + "/e-broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    WritePicture(dir + "/f-tall.png", BlockRows(0, 1, 0, 30001));
    std::vector<std::string> arguments{"new", dir + "/clip.cdl"};
    for (const std::string& o : GetParam().options) {
        arguments.push_back(o.find(".png") != std::string::npos ? dir + "/" + o : o);
    }
    // The same on one core, where the pictures are decoded on the reading
    // thread rather than ahead on workers.
    for (const RunResult& r : {RunProgram(arguments), RunOnOneCore(arguments)}) {
        EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
        EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(dir + "/clip.cdl"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewFromRefuses,
    ::testing::Values(Refusal{"size", {"--from", "a.png", "b-wide.png"}, 4, "b-wide.png: a 5 x 3 picture"},
                      Refusal{"alpha", {"--from", "a.png", "c-rgb.png"}, 4, "c-rgb.png: a picture without alpha"},
                      Refusal{"broken", {"--from", "a.png", "e-broken.png"}, 4, "e-broken.png"},
                      Refusal{"missing", {"--from", "a.png", "gone.png"}, 4, "gone.png"},
                      Refusal{"separator_count",
                              {"--from", "a.png", "a.png", "--separator-from", "d-sep.png"}, 4,
                              "separator pictures ran out at frame 1"},
                      Refusal{"separator_size", {"--from", "a.png", "--separator-from", "a.png", "--separator", "2"},
                              4, "separator pictures are 4 x 3"},
                      Refusal{"colour", {"--from", "a.png", "--separator", "1", "--separator-colour", "red"}, 2,
                              "--separator-colour red"},
                      Refusal{"taller_than_a_column", {"--from", "f-tall.png"}, 2, "is outside 1 to 30000"},
                      Refusal{"size_given", {"--from", "a.png", "--width", "4"}, 2, "come from the pictures"},
                      // Options for pictures do nothing to the test pattern.
                      Refusal{"colour_without_pictures",
                              {"--frames", "2", "--width", "2", "--height", "2", "--separator", "1",
                               "--separator-colour", "FF0000FF"},
                              2, "--separator-colour is for clips made --from pictures or --from-video"},
                      Refusal{"fill_alpha_without_pictures",
                              {"--frames", "2", "--width", "2", "--height", "2", "--separator", "1", "--fill-alpha"},
                              2, "--fill-alpha is for clips made --from pictures"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(NewFrom, FillAlphaAndColourSeparatorsAndGreyPictures)
{
    const std::string dir = FreshDirectory("fill-alpha");
    WritePicture(dir + "/rgb.png", BlockRows(0, 3, 0, 2), 3);
    WritePicture(dir + "/grey.png", BlockRows(1, 3, 0, 2), 2);
    const RunResult r = RunProgram({"new", dir + "/clip.cdl", "--from", dir + "/rgb.png", dir + "/grey.png",
                                    "--fill-alpha", "--separator", "1", "--separator-colour", "#102030"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> bytes = testing_support::ReadFile(dir + "/clip.cdl");
    ASSERT_EQ(bytes.size(), 2u * 3 * 3 * 4 + 64 * 3);
    const Picture rgb = BlockRows(0, 3, 0, 2);
    const Picture grey = BlockRows(1, 3, 0, 2);
    for (size_t i = 0; i < 6; ++i) {
        const uint8_t* first = &bytes[i * 4];
        EXPECT_EQ(std::vector<uint8_t>(first, first + 4),
                  (std::vector<uint8_t>{rgb.rgba[i * 4], rgb.rgba[i * 4 + 1], rgb.rgba[i * 4 + 2], 255}));
        const uint8_t* second = &bytes[36 + i * 4];
        EXPECT_EQ(std::vector<uint8_t>(second, second + 4),
                  (std::vector<uint8_t>{grey.rgba[i * 4], grey.rgba[i * 4], grey.rgba[i * 4], grey.rgba[i * 4 + 3]}));
    }
    for (const size_t separator : {24u, 60u}) {
        for (size_t x = 0; x < 3; ++x) {
            EXPECT_EQ(std::vector<uint8_t>(&bytes[separator + x * 4], &bytes[separator + x * 4 + 4]),
                      (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xFF}));
        }
    }
}

TEST(NewFrom, VideoFramesThroughFfmpeg)
{
    const std::string dir = FreshDirectory("video");
    // Two seconds of ffmpeg's test picture at 10 frames per second.
    ASSERT_EQ(Shell("ffmpeg -v error -f lavfi -i testsrc=size=48x32:rate=10 -frames:v 20 -c:v ffv1 '" + dir +
                    "/test.mkv'"),
              0);
    struct Case {
        std::vector<std::string> options;
        int32_t frames;
    };
    for (const Case& c : std::vector<Case>{{{}, 20},
                                           {{"--frames", "7"}, 7},
                                           {{"--start", "1.5"}, 5},
                                           {{"--fps", "5", "--frames", "4", "--separator", "3"}, 4}}) {
        std::vector<std::string> arguments{"new", dir + "/clip.cdl", "--from-video", dir + "/test.mkv"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult r = RunProgram(arguments);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const TrailerSize t = ReadTrailerSize(dir + "/clip.cdl");
        EXPECT_EQ(t.frames, c.frames);
        EXPECT_EQ(t.width, 48);
        EXPECT_EQ(t.height, 32);
    }
    // The frames are the video's, as ffmpeg decodes them.
    ASSERT_EQ(RunProgram({"new", dir + "/clip.cdl", "--from-video", dir + "/test.mkv"}).exitCode, 0);
    ASSERT_EQ(Shell("ffmpeg -v error -i '" + dir + "/test.mkv' -pix_fmt rgba '" + dir + "/ff%d.png'"), 0);
    ASSERT_EQ(RunProgram({"new", dir + "/direct.cdl", "--from", dir + "/ff1.png", dir + "/ff2.png", dir + "/ff3.png",
                          dir + "/ff4.png", dir + "/ff5.png", dir + "/ff6.png", dir + "/ff7.png", dir + "/ff8.png",
                          dir + "/ff9.png", dir + "/ff10.png", dir + "/ff11.png", dir + "/ff12.png", dir + "/ff13.png",
                          dir + "/ff14.png", dir + "/ff15.png", dir + "/ff16.png", dir + "/ff17.png", dir + "/ff18.png",
                          dir + "/ff19.png", dir + "/ff20.png"})
                  .exitCode,
              0);
    EXPECT_EQ(testing_support::ReadFile(dir + "/clip.cdl"), testing_support::ReadFile(dir + "/direct.cdl"));

    const RunResult missing = RunProgram({"new", dir + "/x.cdl", "--from-video", dir + "/none.mkv"});
    EXPECT_EQ(missing.exitCode, 4) << missing.err;
    EXPECT_NE(missing.err.find("none.mkv"), std::string::npos) << missing.err;
    EXPECT_FALSE(Exists(dir + "/x.cdl"));
}

// A video's clip is ffmpeg's own raw RGBA decode of it, then the tail and
// trailer of the layout: for a video shown as it is (ffmpeg writes its frames
// into the clip's file), turned by half a turn (the same, flipped) and by a
// quarter (its frames come turned, through the pipe).
TEST(NewFrom, AVideosClipIsFfmpegsRawDecodeAndTheLayoutsTrailer)
{
    const std::string dir = FreshDirectory("video-bytes");
    ASSERT_EQ(Shell("ffmpeg -v error -nostdin -f lavfi -i testsrc=size=48x32:rate=10 -frames:v 12 -c:v libx264 -g 5 "
                    "-pix_fmt yuv420p '" + dir + "/plain.mp4'"),
              0);
    for (const char* turn : {"90", "180"}) {
        ASSERT_EQ(Shell("ffmpeg -v error -nostdin -i '" + dir + "/plain.mp4' -c copy -metadata:s:v rotate=" + turn +
                        " '" + dir + "/turned" + turn + ".mp4'"),
                  0);
    }
    struct Case {
        const char* video;
        int16_t width;
        int16_t height;
        std::vector<std::string> options;
    };
    for (const Case& c : std::vector<Case>{{"plain.mp4", 48, 32, {}},
                                           {"turned180.mp4", 48, 32, {}},
                                           {"turned90.mp4", 32, 48, {}},
                                           {"plain.mp4", 48, 32, {"--separator", "0"}}}) {
        std::vector<std::string> arguments{"new", dir + "/clip.cdl", "--from-video", dir + "/" + c.video};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult r = RunProgram(arguments);
        ASSERT_EQ(r.exitCode, 0) << c.video << ": " << r.err;
        ASSERT_EQ(Shell("ffmpeg -v error -nostdin -y -i '" + dir + "/" + c.video + "' -pix_fmt rgba -f rawvideo '" +
                        dir + "/frames.raw'"),
                  0);
        std::vector<uint8_t> expected = testing_support::ReadFile(dir + "/frames.raw");
        const ClipShape shape = testing_support::Clip(12, c.width, c.height, 0);
        ASSERT_EQ(expected.size(), static_cast<size_t>(testing_support::BlockBytes(shape) * 12)) << c.video;
        const std::vector<uint8_t> layout = ExpectedClip(shape);
        expected.insert(expected.end(), layout.begin() + static_cast<std::ptrdiff_t>(expected.size()), layout.end());
        EXPECT_EQ(testing_support::ReadFile(dir + "/clip.cdl"), expected) << c.video;
    }
}

TEST(Preview, DecodesToTheClipsFramesAtTheScaleAsked)
{
    const std::string dir = FreshDirectory("preview");
    const ClipShape s = testing_support::Clip(5, 6, 4, 1);
    testing_support::WriteClip(dir + "/clip.cdl", s);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int32_t width;
        int32_t height;
    };
    for (const Case& c : std::vector<Case>{{"a.png", {}, 6, 4},
                                           {"b.png", {"--scale", "2", "--fps", "25"}, 12, 8},
                                           {"c.gif", {"--scale", "3"}, 18, 12},
                                           {"d.webp", {"--scale", "0.5"}, 3, 2}}) {
        std::vector<std::string> arguments{"preview", dir + "/clip.cdl", dir + "/" + c.name};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult r = RunProgram(arguments);
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        const std::string path = dir + "/" + c.name;
        // ffmpeg reads animated PNG and GIF, but not animated WebP.
        const Animation a = std::string(c.name).find(".webp") != std::string::npos ? WebpAnimation(path)
                                                                                    : ProbeAnimation(path);
        EXPECT_EQ(a.frames, 5) << c.name;
        EXPECT_EQ(a.width, c.width) << c.name;
        EXPECT_EQ(a.height, c.height) << c.name;
    }
    // The animated PNG is lossless: every frame as ffmpeg decodes it is the
    // frame's picture rows.
    ASSERT_EQ(Shell("ffmpeg -v error -i '" + dir + "/a.png' -f image2 -pix_fmt rgba '" + dir + "/a-%d.png'"), 0);
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(ReadPicture(dir + "/a-" + std::to_string(k + 1) + ".png").rgba, BlockRows(k, 6, 0, 4).rgba) << k;
    }
    const RunResult wrong = RunProgram({"preview", dir + "/clip.cdl", dir + "/x.bmp"});
    EXPECT_EQ(wrong.exitCode, 2);
    const RunResult notClip = RunProgram({"preview", dir + "/a.png", dir + "/x.gif"});
    EXPECT_EQ(notClip.exitCode, 4) << notClip.err;
    EXPECT_FALSE(Exists(dir + "/x.gif"));
}

// Frames wider than a WebP picture can be are refused before the encoder
// starts (a stand-in ffmpeg on PATH notes whether it ran), at their size
// after --scale.
TEST(Preview, AWebpPastItsSizeLimitIsRefusedBeforeTheEncoderStarts)
{
    const std::string dir = FreshDirectory("preview-webp-limit");
    testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(1, 8192, 1, 0));
    Shell("mkdir '" + dir + "/bin' && printf '#!/bin/sh\\ntouch \"" + dir + "/ran\"\\nexit 1\\n' > '" + dir +
          "/bin/ffmpeg' && chmod 755 '" + dir + "/bin/ffmpeg'");
    const std::string path = "PATH=" + dir + "/bin:" + std::getenv("PATH");
    const RunResult r = RunProgramAt(CADRELUNE_PROGRAM, {"preview", dir + "/clip.cdl", dir + "/p.webp", "--scale", "2"},
                                     {path});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("a WebP picture is at most 16383 x 16383, and the frames would be 16384 x 2"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(Exists(dir + "/ran"));
    EXPECT_FALSE(Exists(dir + "/p.webp"));
}

TEST(Preview, ACancelledPreviewLeavesNoFile)
{
    for (const std::string name : {"a.png", "a.gif"}) {
        const std::string dir = FreshDirectory("preview-cancel-" + name);
        testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(200, 16, 16, 0));
        const RunResult r = RunAndInterrupt({"preview", dir + "/clip.cdl", dir + "/" + name}, "selector 3");
        EXPECT_EQ(r.exitCode, 130) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        EXPECT_NE(r.err.find("cancelled; " + dir + "/" + name + " was not written"), std::string::npos);
        EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{"clip.cdl"}));
    }
}

} // namespace
} // namespace cli_tests
