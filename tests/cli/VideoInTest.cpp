// Videos made into clips keep what they hold: alpha, animated WebP frames,
// names with colons, and their frame times beside the clip; a video that is
// missing, cannot be decoded, or is given a start or rate that is no time is
// refused, named as such, and the bad values before any helper runs. Every
// video is made here by ffmpeg.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "ProgramRunner.h"

namespace cli_tests {
namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Ffmpeg(const std::string& arguments) { return Shell("ffmpeg -v error -nostdin -y " + arguments); }

// A quarter-opaque red, ten frames a second: ffmpeg's default VP8 and VP9
// decoders give it alpha 255.
struct AlphaVideo {
    const char* name;
    const char* encoder;
};

class AlphaFromVideo : public ::testing::TestWithParam<AlphaVideo> {};

TEST_P(AlphaFromVideo, FramesKeepTheVideosAlpha)
{
    const AlphaVideo v = GetParam();
    const std::string dir = FreshDirectory(std::string("alpha-") + v.name);
    ASSERT_EQ(Ffmpeg("-f lavfi -i 'color=c=red@0.25:s=16x8:r=10,format=rgba' -frames:v 3 " + std::string(v.encoder) +
                     " '" + dir + "/" + v.name + "'"),
              0);
    const RunResult r = RunProgram({"new", dir + "/clip.cdl", "--from-video", dir + "/" + v.name});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(RunProgram({"frames", dir + "/clip.cdl", dir + "/f"}).exitCode, 0);
    const Picture p = ReadPicture(dir + "/f/frame-0002.png");
    ASSERT_EQ(p.width, 16);
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        ASSERT_NEAR(p.rgba[i + 3], 64, 2) << v.name << " pixel " << i / 4;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AlphaFromVideo,
    ::testing::Values(AlphaVideo{"vp9.webm", "-c:v libvpx-vp9 -pix_fmt yuva420p"},
                      AlphaVideo{"vp8.webm", "-c:v libvpx -pix_fmt yuva420p -auto-alt-ref 0"},
                      AlphaVideo{"qtrle.mov", "-c:v qtrle -pix_fmt argb"},
                      AlphaVideo{"png.mkv", "-c:v png -pix_fmt rgba"}),
    [](const ::testing::TestParamInfo<AlphaVideo>& i) {
        std::string n = i.param.name;
        return n.substr(0, n.find('.'));
    });

// ffmpeg's own decoder reads no animated WebP; the frames come from libwebp,
// as ffmpeg decoded the pictures they were made from, with their durations.
TEST(NewFromVideo, AnimatedWebpFramesAndTimes)
{
    const std::string dir = FreshDirectory("webp");
    ASSERT_EQ(Ffmpeg("-f lavfi -i testsrc=s=24x16:r=20 -frames:v 4 -pix_fmt rgba '" + dir + "/p%d.png'"), 0);
    ASSERT_EQ(Ffmpeg("-framerate 20 -i '" + dir + "/p%d.png' -c:v libwebp_anim -lossless 1 -loop 0 '" + dir +
                     "/a.webp'"),
              0);
    RunResult r = RunProgram({"new", dir + "/webp.cdl", "--from-video", dir + "/a.webp"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunProgram({"new", dir + "/png.cdl", "--from", dir + "/p1.png", dir + "/p2.png", dir + "/p3.png",
                    dir + "/p4.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Slurp(dir + "/webp.cdl"), Slurp(dir + "/png.cdl"));
    EXPECT_NE(Slurp(dir + "/webp.cdl.json").find("\"durations\":[50,50,50,50]"), std::string::npos)
        << Slurp(dir + "/webp.cdl.json");
    EXPECT_FALSE(Exists(dir + "/png.cdl.json")); // pictures carry no times

    // A start and a rate sample the frame on show at each instant.
    r = RunProgram({"new", dir + "/half.cdl", "--from-video", dir + "/a.webp", "--start", "0.1", "--fps", "10"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadTrailerSize(dir + "/half.cdl").frames, 1);
    // What preview wrote reads back too.
    ASSERT_EQ(RunProgram({"preview", dir + "/png.cdl", dir + "/again.webp"}).exitCode, 0);
    r = RunProgram({"new", dir + "/again.cdl", "--from-video", dir + "/again.webp"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadTrailerSize(dir + "/again.cdl").frames, 4);
}

TEST(NewFromVideo, FrameTimesGoBesideTheClip)
{
    const std::string dir = FreshDirectory("video-times");
    ASSERT_EQ(Ffmpeg("-f lavfi -i testsrc=s=16x8:r=25 -frames:v 5 -c:v ffv1 '" + dir + "/v.mkv'"), 0);
    ASSERT_EQ(RunProgram({"new", dir + "/c.cdl", "--from-video", dir + "/v.mkv"}).exitCode, 0);
    EXPECT_NE(Slurp(dir + "/c.cdl.json").find("\"durations\":[40,40,40,40,40]"), std::string::npos);
    ASSERT_EQ(RunProgram({"new", dir + "/c.cdl", "--from-video", dir + "/v.mkv", "--fps", "5"}).exitCode, 0);
    EXPECT_NE(Slurp(dir + "/c.cdl.json").find("\"durations\":[200]"), std::string::npos) << Slurp(dir + "/c.cdl.json");
    // The same name made again from pictures keeps no times that are not its own.
    ASSERT_EQ(Ffmpeg("-f lavfi -i testsrc=s=16x8 -frames:v 1 -pix_fmt rgba '" + dir + "/p.png'"), 0);
    ASSERT_EQ(RunProgram({"new", dir + "/c.cdl", "--from", dir + "/p.png"}).exitCode, 0);
    EXPECT_FALSE(Exists(dir + "/c.cdl.json"));
}

// A video of uneven frame times (pictures shown 100, 300, 200 and 100 ms):
// the frames come at the video's average rate and the timing says that
// rate, so that the clip lasts as long as the video.
TEST(NewFromVideo, AnUnevenVideoLastsAsLongAsTheVideo)
{
    const std::string dir = FreshDirectory("video-uneven");
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(Ffmpeg("-f lavfi -i color=c=blue:s=16x8 -frames:v 1 '" + dir + "/p" + std::to_string(i) + ".png'"), 0);
    }
    std::ofstream(dir + "/list.txt") << "ffconcat version 1.0\nfile p1.png\nduration 0.1\nfile p2.png\nduration 0.3\n"
                                        "file p3.png\nduration 0.2\nfile p4.png\nduration 0.1\nfile p4.png\n";
    ASSERT_EQ(Ffmpeg("-f concat -safe 0 -i '" + dir + "/list.txt' -vsync vfr -c:v ffv1 '" + dir + "/v.mkv'"), 0);
    ASSERT_EQ(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + dir + "/v.mkv' > '" + dir +
                    "/length.txt'"),
              0);
    double seconds = 0;
    std::ifstream(dir + "/length.txt") >> seconds;
    const RunResult r = RunProgram({"new", dir + "/c.cdl", "--from-video", dir + "/v.mkv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string timing = Slurp(dir + "/c.cdl.json");
    const size_t from = timing.find("\"durations\":[") + 13;
    int total = 0;
    std::stringstream list(timing.substr(from, timing.find(']', from) - from));
    for (std::string ms; std::getline(list, ms, ',');) {
        total += std::stoi(ms);
    }
    EXPECT_NEAR(total, seconds * 1000, 41) << timing;
    EXPECT_EQ(total, ReadTrailerSize(dir + "/c.cdl").frames * 40) << timing; // 25 a second, the average
}

// A name with a colon would be a protocol to ffmpeg ("take:2.mkv" the
// protocol "take"), as given from the folder it is in.
TEST(NewFromVideo, NamesWithColonsAreFiles)
{
    const std::string dir = FreshDirectory("colon");
    for (const char* name : {"take:2.mkv", "http:x.mkv"}) {
        ASSERT_EQ(Ffmpeg("-f lavfi -i testsrc=s=16x8:r=10 -frames:v 3 -c:v ffv1 'file:" + dir + "/" + name + "'"), 0);
        const std::string out = dir + "/out.txt";
        EXPECT_EQ(Shell("cd '" + dir + "' && '" CADRELUNE_PROGRAM "' new c.cdl --from-video '" + name + "' 2> '" +
                        out + "'"),
                  0)
            << Slurp(out);
        EXPECT_EQ(ReadTrailerSize(dir + "/c.cdl").frames, 3) << name;
    }
}

// Each refusal names its cause; the values that are no time are refused
// before ffmpeg or ffprobe runs (stand-ins on the PATH leave a mark if run).
TEST(NewFromVideo, RefusalsNameTheirCause)
{
    const std::string dir = FreshDirectory("video-refusals");
    ASSERT_EQ(Ffmpeg("-f lavfi -i testsrc=s=16x8:r=10 -frames:v 3 -c:v ffv1 '" + dir + "/v.mkv'"), 0);
    ASSERT_EQ(Shell("printf 'not a video' > '" + dir + "/bad.mp4' && mkdir '" + dir + "/bin' && for p in ffmpeg "
                    "ffprobe; do printf '#!/bin/sh\\ntouch \"" + dir + "/ran\"\\nexit 1\\n' > '" + dir +
                    "/bin/'$p; chmod +x '" + dir + "/bin/'$p; done"),
              0);
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        const char* message;
        bool helperMayRun;
    };
    const std::string v = dir + "/v.mkv";
    for (const Case& c : std::vector<Case>{
             {{"--from-video", v, "--start", "abc"}, 2, "abc is not seconds", false},
             {{"--from-video", v, "--start", "1:75"}, 2, "1:75 is not seconds", false},
             {{"--from-video", v, "--start", "-1"}, 2, "is not seconds", false},
             {{"--from-video", v, "--fps", "0"}, 2, "--fps: 0 is not in", false},
             {{"--from-video", v, "--fps", "x"}, 2, "--fps: x is not a number", false},
             {{"--from-video", dir + "/none.mkv"}, 4, "none.mkv: no such video", false},
             {{"--from-video", dir + "/bad.mp4"}, 4, "bad.mp4: not a video ffmpeg can decode", true},
         }) {
        std::vector<std::string> arguments{"new", dir + "/out.cdl"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        RunResult r = RunProgram(arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.options[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(dir + "/out.cdl"));
        if (!c.helperMayRun) {
            r = RunProgramAt(CADRELUNE_PROGRAM, arguments, {"PATH=" + dir + "/bin"});
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            EXPECT_FALSE(Exists(dir + "/ran")) << c.message;
        }
    }
}

} // namespace
} // namespace cli_tests
