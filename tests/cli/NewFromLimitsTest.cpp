// Every way of making a clip from pictures or a video keeps to what a save
// can write back and to what the pictures are, and the helper programs it
// starts end with it.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "PictureFiles.h"
#include "ProgramRunner.h"
#include "support/ClipWriter.h"

namespace cli_tests {
namespace {

// 32768 names for one 1 x 1 picture: one more than a save writes.
TEST(NewFromLimits, MorePicturesThanASaveWritesAreRefusedBeforeAnyIsRead)
{
    const std::string dir = FreshDirectory("too-many-pictures");
    ASSERT_EQ(mkdir((dir + "/frames").c_str(), 0755), 0);
    WritePicture(dir + "/one.png", BlockRows(0, 1, 0, 1));
    for (int k = 0; k < 32768; ++k) {
        ASSERT_EQ(link((dir + "/one.png").c_str(), (dir + "/frames/f" + std::to_string(k) + ".png").c_str()), 0);
    }
    const RunResult r = RunProgram({"new", dir + "/clip.cdl", "--from", dir + "/frames"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("32768 pictures are more than the 32767 frames a save can write"), std::string::npos)
        << r.err;
    EXPECT_FALSE(Exists(dir + "/clip.cdl"));
}

TEST(NewFromLimits, AVideoOfMoreFramesThanASaveWritesIsRefused)
{
    const std::string dir = FreshDirectory("too-many-video-frames");
    ASSERT_EQ(Shell("ffmpeg -v error -f lavfi -i color=size=2x2:rate=1000 -frames:v 32800 -c:v ffv1 '" + dir +
                    "/v.mkv'"),
              0);
    const RunResult r = RunProgram({"new", dir + "/clip.cdl", "--from-video", dir + "/v.mkv"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("has more frames than the 32767 frames a save can write"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir + "/clip.cdl"));
    EXPECT_EQ(DirectoryEntries(dir), std::vector<std::string>{"v.mkv"});
    // A part of it is made.
    const RunResult part = RunProgram({"new", dir + "/clip.cdl", "--from-video", dir + "/v.mkv", "--frames", "100"});
    EXPECT_EQ(part.exitCode, 0) << part.err;
    EXPECT_EQ(ReadTrailerSize(dir + "/clip.cdl").frames, 100);
}

// Two parts of 64 x 48 and 96 x 64 in one stream: ffmpeg would scale the
// second to the first size without a word.
TEST(NewFromLimits, AVideoWhoseFramesChangeSizeIsRefused)
{
    const std::string dir = FreshDirectory("video-size-change");
    for (const char* part : {"64x48", "96x64"}) {
        ASSERT_EQ(Shell(std::string("ffmpeg -v error -f lavfi -i testsrc=size=") + part +
                        ":rate=10 -frames:v 10 -c:v mpeg4 -f mpegts '" + dir + "/" + part + ".ts'"),
                  0);
    }
    ASSERT_EQ(Shell("cat '" + dir + "/64x48.ts' '" + dir + "/96x64.ts' > '" + dir + "/both.ts'"), 0);
    const RunResult r = RunProgram({"new", dir + "/clip.cdl", "--from-video", dir + "/both.ts"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("its frames change size, from 64 x 48 to 96 x 64"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir + "/clip.cdl"));
    const RunResult one = RunProgram({"new", dir + "/clip.cdl", "--from-video", dir + "/96x64.ts"});
    EXPECT_EQ(one.exitCode, 0) << one.err;
}

// A FIFO would hold ffmpeg for ever: refused before any helper starts (the
// run is bounded by timeout(1) so that a regression fails instead of hanging).
TEST(NewFromLimits, AFifoAsTheVideoIsRefusedAtOnce)
{
    const std::string dir = FreshDirectory("video-fifo");
    ASSERT_EQ(mkfifo((dir + "/v.mp4").c_str(), 0644), 0);
    const int status = Shell("timeout -k 5 20 " + std::string(CADRELUNE_PROGRAM) + " new '" + dir + "/clip.cdl' " +
                             "--from-video '" + dir + "/v.mp4' 2>'" + dir + "/err'");
    const std::vector<uint8_t> err = testing_support::ReadFile(dir + "/err");
    const std::string text(err.begin(), err.end());
    EXPECT_EQ(status, 4) << text;
    EXPECT_NE(text.find("v.mp4: not a regular file"), std::string::npos) << text;
    EXPECT_FALSE(Exists(dir + "/clip.cdl"));
}

bool Running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Within ten seconds; a helper that is still there is killed, so that a
// failing test leaves none behind.
bool EndsSoon(pid_t helper)
{
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
        gone = !Running(helper);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!gone) {
        kill(helper, SIGKILL);
    }
    return gone;
}

// The stand-in ffmpeg's process, once it has written its number into dir.
pid_t StartedHelper(const std::string& dir)
{
    pid_t helper = 0;
    for (int i = 0; i < 2000 && helper == 0; ++i) {
        std::ifstream(dir + "/helper.pid") >> helper;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return helper;
}

pid_t ProcessGroup(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid pgrp ...
    const size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    pid_t group = 0;
    fields >> state >> parent >> group;
    return group;
}

// Stand-ins for ffprobe and ffmpeg on PATH: the probe answers one key frame
// size and a stream (turned, for the frames to come through the pipe; else
// ffmpeg writes them into the clip's file, its descriptor 3), and "ffmpeg"
// notes its arguments, one a line, then runs `ffmpeg` as a shell script.
std::string FakeHelpers(const std::string& dir, const std::string& size, bool turned, const std::string& ffmpeg)
{
    const std::string bin = dir + "/bin";
    Shell("mkdir -p '" + bin + "'");
    const size_t x = size.find('x');
    std::ofstream(bin + "/ffprobe") << "#!/bin/sh\nprintf 'width=" << size.substr(0, x) << "\\nheight="
                                    << size.substr(x + 1) << "\\ncodec_name=ffv1\\navg_frame_rate=10/1\\n"
                                    << "r_frame_rate=10/1\\n" << (turned ? "rotation=90\\n" : "") << "'\n";
    std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir << "/arguments'\n" << ffmpeg << "\n";
    chmod((bin + "/ffprobe").c_str(), 0755);
    chmod((bin + "/ffmpeg").c_str(), 0755);
    return bin;
}

// ffmpeg writes the frames of a one-size video straight into the clip's file;
// what it leaves there is checked before the clip is named: an ffmpeg that
// fails midway, frames whose size changed, none, more than a save writes or
// more than the format addresses (a sparse file standing for them) leave no
// clip. ffmpeg itself is told to stop one frame past what the clip may hold.
TEST(NewFromLimits, WhatFfmpegWritesIntoTheClipIsChecked)
{
    struct Case {
        const char* name;
        const char* size;
        std::string ffmpeg;
        const char* message;
        const char* sizeLimit; // ffmpeg's -fs
    };
    const std::string end = "; printf 'frame=%s\\nprogress=end\\n' ";
    const std::vector<Case> cases{
        {"fails_midway", "2x2", "head -c 24 /dev/zero >&3; echo frame=1; exit 1", "ffmpeg ended with status 1",
         "524288"},
        {"frames_change_size", "2x2", "head -c 48 /dev/zero >&3" + end + "2", "its frames change size: ffmpeg gave 48 "
         "bytes for 2 frames of 2 x 2", "524288"},
        {"no_frames", "2x2", "true" + end + "0", "v.mp4: no frames", "524288"},
        {"more_than_a_save_writes", "2x2", "head -c 524288 /dev/zero >&3" + end + "32768",
         "has more frames than the 32767 frames a save can write", "524288"},
        {"more_than_the_format_addresses", "16000x30000", "truncate -s 3840000000 /proc/self/fd/3" + end + "2",
         "frame 1 cannot be added: its 2 frame blocks would take 3840000000 bytes, more than the 2 GiB",
         "3840000000"},
    };
    for (const Case& c : cases) {
        const std::string dir = FreshDirectory(std::string("ffmpeg-writes-") + c.name);
        const std::string bin = FakeHelpers(dir, c.size, false, c.ffmpeg);
        testing_support::WriteFile(dir + "/v.mp4", {1, 2, 3});
        const RunResult r = RunProgramAt(CADRELUNE_PROGRAM, {"new", dir + "/clip.cdl", "--from-video", dir + "/v.mp4"},
                                         {"PATH=" + bin + ":" + std::getenv("PATH")});
        EXPECT_EQ(r.exitCode, 4) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{"arguments", "bin", "v.mp4"})) << c.name;
        const std::vector<uint8_t> bytes = testing_support::ReadFile(dir + "/arguments");
        const std::string arguments(bytes.begin(), bytes.end());
        EXPECT_NE(arguments.find(std::string("\n-fs\n") + c.sizeLimit + "\n"), std::string::npos) << arguments;
        EXPECT_NE(arguments.find("\n-frames:v\n32768\n"), std::string::npos) << arguments;
    }
}

struct Ending {
    const char* name;
    std::vector<int> signals; // sent to the program in turn
    bool turned;              // the frames would come through the pipe
};

class HelperEnds : public ::testing::TestWithParam<Ending> {};

// However the run ends (killed, or a second interrupt that ends it at
// once), the helper does not run on: it held the video and waited for
// nothing.
TEST_P(HelperEnds, WithTheRun)
{
    const std::string dir = FreshDirectory(std::string("helper-ends-") + GetParam().name);
    const std::string bin = FakeHelpers(dir, "2x2", GetParam().turned,
                                        "echo $$ > '" + dir + "/helper.pid'\nexec sleep 600");
    testing_support::WriteFile(dir + "/v.mp4", {1, 2, 3});
    const std::string path = bin + ":" + std::getenv("PATH");
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        setenv("PATH", path.c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(CADRELUNE_PROGRAM, CADRELUNE_PROGRAM, "new", (dir + "/clip.cdl").c_str(), "--from-video",
              (dir + "/v.mp4").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const pid_t helper = StartedHelper(dir);
    ASSERT_GT(helper, 0) << "the stand-in ffmpeg did not start";
    for (const int signal : GetParam().signals) {
        kill(program, signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    const bool gone = EndsSoon(helper);
    EXPECT_TRUE(gone) << "the helper outlived the run";
    EXPECT_FALSE(Exists(dir + "/clip.cdl"));
}

INSTANTIATE_TEST_SUITE_P(Endings, HelperEnds,
                         ::testing::Values(Ending{"killed", {SIGKILL}, false},
                                           Ending{"interrupted_twice", {SIGINT, SIGINT}, false},
                                           Ending{"terminated_twice", {SIGTERM, SIGTERM}, false},
                                           Ending{"killed_reading_the_pipe", {SIGKILL}, true},
                                           Ending{"interrupted_twice_reading_the_pipe", {SIGINT, SIGINT}, true},
                                           Ending{"terminated_twice_reading_the_pipe", {SIGTERM, SIGTERM}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Ctrl-C at the terminal reaches the program's whole process group. The
// helper is not in it: the program stops it at once and silently (the
// stand-in reports any signal it is sent, as ffmpeg reports each write it
// could not finish), says once that the run was cancelled, and keeps no clip.
TEST(NewFromLimits, ACtrlCAtTheTerminalEndsTheRunAndItsHelperSilently)
{
    for (const bool turned : {false, true}) {
        const std::string name = turned ? "terminal-interrupt-pipe" : "terminal-interrupt";
        const std::string dir = FreshDirectory(name);
        const std::string bin =
            FakeHelpers(dir, "2x2", turned,
                        "trap 'echo \"ffmpeg: interrupted\" >&2; exit 255' INT TERM\necho $$ > '" + dir +
                            "/helper.pid'\nwhile :; do sleep 0.05 & wait $!; done");
        testing_support::WriteFile(dir + "/v.mp4", {1, 2, 3});
        const std::string path = bin + ":" + std::getenv("PATH");
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            setpgid(0, 0); // the terminal's foreground group, as a shell makes it
            setenv("PATH", path.c_str(), 1);
            const int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            execl(CADRELUNE_PROGRAM, CADRELUNE_PROGRAM, "new", (dir + "/clip.cdl").c_str(), "--from-video",
                  (dir + "/v.mp4").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(program, program);
        const pid_t helper = StartedHelper(dir);
        ASSERT_GT(helper, 0) << "the stand-in ffmpeg did not start";
        EXPECT_NE(ProcessGroup(helper), program) << name << ": the helper is in the terminal's group";
        kill(-program, SIGINT);
        int status = 0;
        ASSERT_EQ(waitpid(program, &status, 0), program);
        const bool gone = EndsSoon(helper);
        const std::vector<uint8_t> bytes = testing_support::ReadFile(dir + "/err");
        const std::string err(bytes.begin(), bytes.end());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << name << ": " << status << " " << err;
        EXPECT_TRUE(gone) << name << ": the helper outlived the run";
        EXPECT_EQ(err, "cadrelune: cancelled; " + dir + "/clip.cdl was not written\n") << name;
        EXPECT_FALSE(Exists(dir + "/clip.cdl")) << name;
    }
}

// A picture whose one frame passes the 2 GiB a clip's blocks may take is
// refused in the words of that rule, before its memory is asked for.
TEST(NewFromLimits, AFramePastTheBlockRuleIsRefusedInItsWords)
{
    const std::string dir = FreshDirectory("frame-past-block-rule");
    PngChunks png;
    png.width = 30000;
    png.height = 30000;
    png.imageData = {0x78, 0x01}; // never reached
    testing_support::WriteFile(dir + "/big.png", PngFileBytes(png));
    const RunResult r = RunProgram({"new", dir + "/clip.cdl", "--from", dir + "/big.png"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("more than the 2 GiB (2147483648) the format addresses"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--image-memory"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir + "/clip.cdl"));
}

} // namespace
} // namespace cli_tests
