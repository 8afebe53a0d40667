// Clips cut, reordered, repeated, re-timed and joined, read and written
// through the plug-in: each frame of the new clip is the clip writer's frame
// it was asked for, its separator rows too, the file the plug-in's save
// writes, and the timing beside the clip follows the frames.

#include <fstream>

#include <gtest/gtest.h>

#include "ImageBytes.h"
#include "PictureFiles.h"
#include "ProgramRunner.h"
#include "support/ClipWriter.h"

namespace cli_tests {
namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FrameName(int32_t k)
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04d.png", static_cast<int>(k));
    return name;
}

// The blocks of clip, taken out with their separator rows, are the clip
// writer's frames `frames` (of the clip writer's clip `source` of that shape).
void ExpectFrames(const std::string& clip, const std::string& folder, const std::vector<int32_t>& frames,
                  int32_t width, int32_t blockRows)
{
    ASSERT_EQ(ReadTrailerSize(clip).frames, static_cast<int32_t>(frames.size())) << clip;
    const RunResult r = RunProgram({"frames", clip, folder, "--with-separators"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Picture got = ReadPicture(folder + FrameName(static_cast<int32_t>(i)));
        EXPECT_EQ(got.rgba, BlockRows(frames[i], width, 0, blockRows).rgba) << clip << " frame " << i;
    }
}

TEST(Edit, KeepsReordersAndRepeatsTheFramesAsked)
{
    const std::string dir = FreshDirectory("edit");
    testing_support::WriteClip(dir + "/in.cdl", testing_support::Clip(12, 5, 3, 2));
    struct Case {
        std::vector<std::string> options;
        std::vector<int32_t> frames;
    };
    for (const Case& c : std::vector<Case>{
             {{"--keep", "3-10,11"}, {3, 4, 5, 6, 7, 8, 9, 10, 11}},
             {{"--keep", "5-2,0,0,7"}, {5, 4, 3, 2, 0, 0, 7}},
             {{"--reverse"}, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
             {{"--keep", "1,9", "--reverse", "--loop", "3"}, {9, 1, 9, 1, 9, 1}},
             {{"--keep", "11"}, {11}},
         }) {
        std::vector<std::string> arguments{"edit", dir + "/in.cdl", dir + "/out.cdl"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult r = RunProgram(arguments);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Shell("rm -rf '" + dir + "/f'");
        ExpectFrames(dir + "/out.cdl", dir + "/f", c.frames, 5, 5);
        EXPECT_FALSE(Exists(dir + "/out.cdl.json")); // no timing in, none out
    }
}

TEST(Join, ConcatenatesClipsOfOneFrameSize)
{
    const std::string dir = FreshDirectory("join");
    testing_support::WriteClip(dir + "/a.cdl", testing_support::Clip(3, 4, 2, 1));
    testing_support::WriteClip(dir + "/b.cdl", testing_support::Clip(2, 4, 2, 1));
    const RunResult r = RunProgram({"join", dir + "/a.cdl", dir + "/b.cdl", dir + "/a.cdl", dir + "/ab.cdl"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectFrames(dir + "/ab.cdl", dir + "/f", {0, 1, 2, 0, 1, 0, 1, 2}, 4, 3);
    // The plug-in's save wrote it: the file a save of those frames writes,
    // with the first clip's record and the grid derived for eight frames.
    const testing_support::ClipShape a = testing_support::Clip(3, 4, 2, 1);
    testing_support::ClipShape eight = a;
    eight.frameCount = 8;
    std::vector<uint8_t> expected = SavedClipBytes(eight, 8, 1);
    const int64_t block = testing_support::BlockBytes(a);
    const std::vector<int32_t> order{0, 1, 2, 0, 1, 0, 1, 2};
    for (size_t i = 0; i < order.size(); ++i) {
        const std::vector<uint8_t> frame = testing_support::FrameBlock(a, order[i]);
        std::copy(frame.begin(), frame.end(), expected.begin() + static_cast<int64_t>(i) * block);
    }
    EXPECT_EQ(testing_support::ReadFile(dir + "/ab.cdl"), expected);
}

TEST(EditAndJoin, TimingFollowsTheFrames)
{
    const std::string dir = FreshDirectory("edit-timing");
    testing_support::WriteClip(dir + "/a.cdl", testing_support::Clip(4, 4, 2, 0));
    testing_support::WriteClip(dir + "/b.cdl", testing_support::Clip(2, 4, 2, 0));
    std::ofstream(dir + "/a.cdl.json") << R"({"cadreluneTiming": 1, "frameCount": 4, "durations": [10, 20, 30, 40],
        "tags": [{"name": "up", "from": 1, "to": 2, "direction": "forward"}]})";
    RunResult r = RunProgram({"edit", dir + "/a.cdl", dir + "/e.cdl", "--keep", "3-0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Slurp(dir + "/e.cdl.json"), "{\"cadreluneTiming\":1,\"frameCount\":4,\"durations\":[40,30,20,10],"
                                          "\"tags\":[{\"name\":\"up\",\"from\":1,\"to\":2,\"direction\":\"reverse\"}]}\n");
    // b has no timing: its frames go at 10 a second; a's tag moves with it.
    r = RunProgram({"join", dir + "/b.cdl", dir + "/a.cdl", dir + "/j.cdl"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Slurp(dir + "/j.cdl.json"), "{\"cadreluneTiming\":1,\"frameCount\":6,\"durations\":[100,100,10,20,30,"
                                          "40],\"tags\":[{\"name\":\"up\",\"from\":3,\"to\":4,\"direction\":"
                                          "\"forward\"}]}\n");
    // A tag whose frames are no longer together is dropped; --fps times every frame.
    r = RunProgram({"edit", dir + "/a.cdl", dir + "/e.cdl", "--keep", "1,3,2", "--fps", "20"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Slurp(dir + "/e.cdl.json"),
              "{\"cadreluneTiming\":1,\"frameCount\":3,\"durations\":[50,50,50],\"tags\":[]}\n");
    // An earlier clip's timing does not stay beside a clip made without one.
    r = RunProgram({"join", dir + "/b.cdl", dir + "/b.cdl", dir + "/e.cdl"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Exists(dir + "/e.cdl.json"));
}

TEST(EditAndJoin, RefusalsSayWhatIsWrongAndWriteNothing)
{
    const std::string dir = FreshDirectory("edit-refused");
    testing_support::WriteClip(dir + "/a.cdl", testing_support::Clip(4, 4, 2, 1));
    testing_support::WriteClip(dir + "/wide.cdl", testing_support::Clip(2, 5, 2, 1));
    testing_support::WriteClip(dir + "/sep.cdl", testing_support::Clip(2, 4, 2, 0));
    const std::string a = dir + "/a.cdl";
    const std::string out = dir + "/out.cdl";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {{"edit", a, out, "--keep", "4"}, 2, "\"4\" is not a frame or range of frames 0 to 3"},
             {{"edit", a, out, "--keep", "1,,2"}, 2, "\"\" is not a frame"},
             {{"edit", a, out, "--keep", "1-x"}, 2, "\"1-x\" is not a frame"},
             {{"edit", a, out, "--keep", "-1"}, 2, "is not a frame"},
             {{"edit", a, out, "--loop", "9000"}, 2, "makes 36000 frames, more than 32767"},
             {{"edit", a, a}, 4, ""},
             {{"join", a, dir + "/wide.cdl", out}, 4, "wide.cdl: its frames are 5 x 2 with 1 separator rows, those of"},
             {{"join", a, dir + "/sep.cdl", out}, 4, "with 0 separator rows"},
             {{"join", a, out}, 2, "name the clips to join"},
             {{"join", a, dir + "/none.cdl", out}, 4, "none.cdl"},
         }) {
        const RunResult r = RunProgram(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out)) << r.err;
        EXPECT_EQ(ReadTrailerSize(a).frames, 4);
    }
}

} // namespace
} // namespace cli_tests
