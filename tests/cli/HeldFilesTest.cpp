// What a run holds goes when the run is done with it: a batch of many
// refused files stays within a low limit of open files, a helper program
// holds none of the run's files, and an interrupted or killed batch leaves
// nothing in its output folder but the files it finished.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "ImageBytes.h"
#include "PictureFiles.h"
#include "ProgramRunner.h"
#include "support/ClipWriter.h"

namespace cli_tests {
namespace {

using testing_support::ClipShape;

// A run needs about six descriptors at once; each way of refusing a file
// comes more often than the limit leaves room for, so that a descriptor kept
// by any one of them runs out before the good file at the end.
constexpr int kFileLimit = 16;
constexpr int kEachRefusal = 12;

std::string Numbered(size_t i)
{
    return "bad-" + std::string(i < 10 ? "0" : "") + std::to_string(i);
}

// The line of standard error that names this file, or empty.
std::string LineNaming(const std::string& err, const std::string& name)
{
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("/" + name + ".") != std::string::npos) {
            return line;
        }
    }
    return "";
}

struct Refusal {
    const char* extension;
    const char* reason;
    int exitCode;
    // Leaves the refused input (and, for a refused target, the target in the
    // output folder) under this name.
    std::function<void(const std::string& input, const std::string& outputFolder, const std::string& stem)> make;
};

// Leaves kEachRefusal inputs of each kind in dir/in, the kinds taken in turn,
// and answers their paths in that order.
std::vector<std::string> MakeRefusedInputs(const std::vector<Refusal>& kinds, const std::string& dir)
{
    Shell("mkdir -p '" + dir + "/in' '" + dir + "/out'");
    std::vector<std::string> inputs;
    for (size_t i = 0; i < kinds.size() * kEachRefusal; ++i) {
        const Refusal& kind = kinds[i % kinds.size()];
        inputs.push_back(dir + "/in/" + Numbered(i) + "." + kind.extension);
        kind.make(inputs.back(), dir + "/out", Numbered(i));
    }
    return inputs;
}

// Each refused file says why, and the good one after them all is still done.
void ExpectEachRefusedAndTheLastDone(const char* verb, const RunResult& r, const std::vector<Refusal>& kinds,
                                     const std::vector<std::string>& inputs, const std::string& last)
{
    EXPECT_EQ(r.err.find("Too many open files"), std::string::npos) << r.err;
    const size_t total = inputs.size();
    const size_t refused = total - 1;
    for (size_t i = 0; i < refused; ++i) {
        const Refusal& kind = kinds[i % kinds.size()];
        const std::string line = LineNaming(r.err, Numbered(i));
        EXPECT_NE(line.find(kind.reason), std::string::npos) << Numbered(i) << ": " << line;
        const std::string failed = std::string(verb) + " " + std::to_string(i + 1) + "/" + std::to_string(total) +
                                   ": " + inputs[i] + " failed (exit code " +
                                   std::to_string(kind.exitCode) + ")\n";
        EXPECT_NE(r.out.find(failed), std::string::npos) << failed;
    }
    EXPECT_NE(r.out.find(std::string(verb) + " " + std::to_string(total) + "/" + std::to_string(total) + ": " +
                         inputs.back() + " -> " + last + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(std::string(verb) + ": 1 of " + std::to_string(total) + " done, " +
                         std::to_string(refused) + " failed\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exitCode, kinds.front().exitCode);
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep)
{
    bytes.resize(std::min(bytes.size(), keep));
    return bytes;
}

size_t HalfwayThroughTheImageData(const std::vector<uint8_t>& png)
{
    const std::string bytes(png.begin(), png.end());
    const size_t type = bytes.find("IDAT");
    EXPECT_NE(type, std::string::npos);
    const uint32_t length = uint32_t{png[type - 4]} << 24 | uint32_t{png[type - 3]} << 16 |
                            uint32_t{png[type - 2]} << 8 | png[type - 1];
    return type + 4 + length / 2;
}

TEST(FileLimit, ASaveOfManyRefusedImagesSaysWhyForEachAndStillSavesTheLast)
{
    const std::string dir = FreshDirectory("limit-save");
    const ClipShape shape = testing_support::Clip(6, 16, 12, 2);
    testing_support::WriteClip(dir + "/clip.cdl", shape);
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/good.png"}).exitCode, 0);
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/good.pam"}).exitCode, 0);
    const std::vector<uint8_t> png = testing_support::ReadFile(dir + "/good.png");
    const Pam pam = ReadPam(dir + "/good.pam");

    const std::vector<Refusal> kinds = {
        {"png", "neither a PNG nor a PAM image", 4,
         [](const std::string& in, const std::string&, const std::string&) {
             testing_support::WriteFile(in, Bytes("not an image at all"));
         }},
        {"png", "not a readable PNG image", 4,
         [&](const std::string& in, const std::string&, const std::string&) {
             testing_support::WriteFile(in, Cut(png, 8));
         }},
        {"pam", "truncated PAM image", 4,
         [](const std::string& in, const std::string&, const std::string&) {
             testing_support::WriteFile(
                 in, Bytes("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\nabc"));
         }},
        {"pam", "larger than the host's", 4,
         [](const std::string& in, const std::string&, const std::string&) {
             testing_support::WriteFile(
                 in, Bytes("P7\nWIDTH 40000\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"));
         }},
        {"png", "carries no Cadrelune record", 4,
         [](const std::string& in, const std::string&, const std::string&) {
             WritePicture(in, BlockRows(0, 4, 0, 4));
         }},
        {"png", "damaged PNG image data", 4,
         [&](const std::string& in, const std::string&, const std::string&) {
             // The record comes before the image data; the data is cut short.
             testing_support::WriteFile(in, Cut(png, HalfwayThroughTheImageData(png)));
         }},
        {"pam", "save refused", 3,
         [&](const std::string& in, const std::string&, const std::string&) {
             Pam shorter = pam;
             shorter.height -= 1;
             shorter.pixels.resize(static_cast<size_t>(shorter.width) * shorter.height * shorter.depth);
             WritePam(in, shorter);
         }},
        {"pam", "record is damaged", 4,
         [&](const std::string& in, const std::string&, const std::string&) {
             Pam damaged = pam;
             for (std::string& c : damaged.comments) {
                 if (c.find("CDLs") != std::string::npos) {
                     c = c.substr(0, c.size() - 4) + "zzzz";
                 }
             }
             WritePam(in, damaged);
         }},
    };
    std::vector<std::string> arguments{"save"};
    std::vector<std::string> inputs = MakeRefusedInputs(kinds, dir);
    inputs.push_back(dir + "/good.png");
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    arguments.insert(arguments.end(), {"--to", dir + "/out"});

    const RunResult r = RunProgramWithFileLimit(arguments, kFileLimit);
    ExpectEachRefusedAndTheLastDone("save", r, kinds, inputs, dir + "/out/good.cdl");
    const Grid g = ReaderGrid(shape.frameCount, shape.frameHeight + shape.separatorRows);
    EXPECT_EQ(testing_support::ReadFile(dir + "/out/good.cdl"),
              SavedClipBytes(shape, static_cast<int16_t>(g.rows), static_cast<int16_t>(g.columns)));
    EXPECT_EQ(DirectoryEntries(dir + "/out"), std::vector<std::string>{"good.cdl"});
}

TEST(FileLimit, AnOpenOfManyRefusedClipsSaysWhyForEachAndStillOpensTheLast)
{
    const std::string dir = FreshDirectory("limit-open");
    const ClipShape shape = testing_support::Clip(5, 6, 4, 1);
    testing_support::WriteClip(dir + "/good.cdl", shape);
    const std::vector<uint8_t> clip = testing_support::ReadFile(dir + "/good.cdl");

    const std::vector<Refusal> kinds = {
        {"cdl", "fewer than the 36 of a trailer", 4,
         [](const std::string& in, const std::string&, const std::string&) {
             testing_support::WriteFile(in, Bytes("short"));
         }},
        {"cdl", "signature", 4,
         [](const std::string& in, const std::string&, const std::string&) {
             testing_support::WriteFile(in, std::vector<uint8_t>(100, 0x41));
         }},
        {"cdl", "truncated frame data", 4,
         [&](const std::string& in, const std::string&, const std::string&) {
             testing_support::WriteFile(in, std::vector<uint8_t>(clip.end() - 100, clip.end()));
         }},
        {"cdl", "not a regular file", 4,
         [](const std::string& in, const std::string&, const std::string&) { mkdir(in.c_str(), 0755); }},
        {"cdl", "write-protected", 4,
         [&](const std::string& in, const std::string& out, const std::string& stem) {
             testing_support::WriteFile(in, clip);
             testing_support::WriteFile(out + "/" + stem + ".png", Bytes("kept"));
             chmod((out + "/" + stem + ".png").c_str(), 0444);
         }},
        {"cdl", "dangling symbolic link", 4,
         [&](const std::string& in, const std::string& out, const std::string& stem) {
             testing_support::WriteFile(in, clip);
             ASSERT_EQ(symlink("nowhere", (out + "/" + stem + ".png").c_str()), 0);
         }},
        {"cdl", "a FIFO", 4,
         [&](const std::string& in, const std::string& out, const std::string& stem) {
             testing_support::WriteFile(in, clip);
             ASSERT_EQ(mkfifo((out + "/" + stem + ".png").c_str(), 0644), 0);
         }},
    };
    std::vector<std::string> arguments{"open"};
    std::vector<std::string> inputs = MakeRefusedInputs(kinds, dir);
    const std::vector<std::string> before = DirectoryEntries(dir + "/out");
    inputs.push_back(dir + "/good.cdl");
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    arguments.insert(arguments.end(), {"--to", dir + "/out"});

    const RunResult r = RunProgramWithFileLimit(arguments, kFileLimit);
    ExpectEachRefusedAndTheLastDone("open", r, kinds, inputs, dir + "/out/good.png");
    std::vector<std::string> after = before;
    after.push_back("good.png");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(DirectoryEntries(dir + "/out"), after);
    EXPECT_EQ(ReadPicture(dir + "/out/good.png").height, ReaderGrid(5, 5).rows * 5);
}

// The helper that writes a GIF or WebP preview gets the frames and its
// output, and none of the files the run reads: a stand-in ffmpeg lists what
// it was given.
TEST(Helper, HoldsNoneOfTheFilesTheRunReads)
{
    const std::string dir = FreshDirectory("helper-files");
    testing_support::WriteClip(dir + "/clip.cdl", testing_support::Clip(3, 4, 2, 1));
    const std::string script = "#!/bin/sh\n"
                               "for fd in /proc/$$/fd/*; do echo \"${fd##*/} $(readlink \"$fd\")\"; done > '" +
                               dir + "/held'\n"
                               "cat > '" + dir + "/frames'\n";
    testing_support::WriteFile(dir + "/ffmpeg", Bytes(script));
    chmod((dir + "/ffmpeg").c_str(), 0755);
    const char* path = std::getenv("PATH");
    const RunResult r = RunProgramAt(CADRELUNE_PROGRAM, {"preview", dir + "/clip.cdl", dir + "/preview.gif"},
                                     {"PATH=" + dir + ":" + (path ? path : "/usr/bin:/bin")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> bytes = testing_support::ReadFile(dir + "/held");
    const std::string held(bytes.begin(), bytes.end());
    EXPECT_EQ(held.find("clip.cdl"), std::string::npos) << held;
    // Its standard input (the frames), output and error, and the preview as 3.
    EXPECT_NE(held.find("\n3 "), std::string::npos) << held;
    EXPECT_EQ(testing_support::ReadFile(dir + "/frames").size(), size_t{3} * 4 * 2 * 4);
}

// An interrupted or killed batch of one file at a time (--jobs 1): the files
// before the one it was at stay, done; the one it was at has no name while it
// is written and none after, nor has its spilled rows; the rest were not
// tried.
struct Stopped {
    const char* name;
    const char* verb;
    const char* extension; // of the outputs
    const char* third;     // a trace line of the third file's transfer alone: its buffer
    std::vector<std::string> options;
};

class StoppedBatch : public ::testing::TestWithParam<Stopped> {
protected:
    // Four inputs; the third is long, and the size of its buffer tells its
    // transfer from the others'.
    std::vector<std::string> Arguments(const std::string& dir)
    {
        const Stopped& s = GetParam();
        Shell("mkdir -p '" + dir + "/in' '" + dir + "/clips'");
        std::vector<std::string> arguments{s.verb};
        for (const char* name : {"a", "b", "c", "d"}) {
            const ClipShape shape = std::string(name) != "c" ? testing_support::Clip(3, 4, 2, 1)
                                    : longThird_             ? testing_support::Clip(600, 128, 128, 0)
                                                             : testing_support::Clip(4000, 2, 1, 1);
            const std::string clip = dir + "/clips/" + name + ".cdl";
            testing_support::WriteClip(clip, shape);
            if (std::string(s.verb) == "open") {
                arguments.push_back(clip);
            } else {
                const std::string image = dir + "/in/" + name + ".png";
                EXPECT_EQ(RunProgram({"open", clip, image}).exitCode, 0);
                arguments.push_back(image);
            }
        }
        arguments.insert(arguments.end(), {"--to", dir + "/out", "--jobs", jobs_});
        arguments.insert(arguments.end(), s.options.begin(), s.options.end());
        return arguments;
    }

    std::vector<std::string> FirstTwo() const
    {
        const std::string e = GetParam().extension;
        return {"a." + e, "b." + e};
    }

    // The third input, long beside the others, for batches of files at once.
    void MakeThirdLong() { longThird_ = true; }
    const char* jobs_ = "1";
    bool longThird_ = false;
};

TEST_P(StoppedBatch, NamesNothingWhileTheThirdIsWritten)
{
    const std::string dir = FreshDirectory(std::string("stopped-live-") + GetParam().name);
    const std::vector<std::string> arguments = Arguments(dir);
    std::vector<std::string> whileHeld;
    const RunResult r =
        RunAndAct(arguments, GetParam().third, [&] { whileHeld = DirectoryEntries(dir + "/out"); });
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    EXPECT_EQ(whileHeld, FirstTwo());
    EXPECT_EQ(DirectoryEntries(dir + "/out").size(), size_t{4});
}

TEST_P(StoppedBatch, InterruptedKeepsTheFinishedAndLeavesNothingElse)
{
    const std::string dir = FreshDirectory(std::string("stopped-int-") + GetParam().name);
    const std::vector<std::string> arguments = Arguments(dir);
    const std::vector<std::string> inputs = DirectoryEntries(dir + "/in");
    const RunResult r = RunAndInterrupt(arguments, GetParam().third);
    EXPECT_EQ(r.exitCode, 130) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    EXPECT_NE(r.err.find("cancelled; " + dir + "/out/c." + GetParam().extension + " was not written"),
              std::string::npos);
    EXPECT_EQ(DirectoryEntries(dir + "/out"), FirstTwo());
    EXPECT_EQ(DirectoryEntries(dir + "/in"), inputs);
}

TEST_P(StoppedBatch, KilledKeepsTheFinishedAndLeavesNothingElse)
{
    const std::string dir = FreshDirectory(std::string("stopped-kill-") + GetParam().name);
    const std::vector<std::string> arguments = Arguments(dir);
    const std::vector<std::string> inputs = DirectoryEntries(dir + "/in");
    const RunResult r = RunAndKill(arguments, GetParam().third);
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    EXPECT_EQ(DirectoryEntries(dir + "/out"), FirstTwo());
    EXPECT_EQ(DirectoryEntries(dir + "/in"), inputs);
}

// The four files at once: the three short ones are done while the third is
// still written; an interrupt or a kill of the batch then stops the third
// too, which is left without a name, nor its spilled rows; the three stay.
// No trace line can hold the third back (the children's output waits in
// memory), so a run whose third file ended before the signal could go is
// made again, a few times, rather than taken for a failure.
TEST_P(StoppedBatch, OfFilesAtOnceKeepsTheFinishedAndStopsTheRest)
{
    constexpr int kTries = 6;
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        const std::string e = GetParam().extension;
        const std::vector<std::string> shortOnes{"a." + e, "b." + e, "d." + e};
        for (int attempt = 1;; ++attempt) {
            const std::string dir = FreshDirectory(std::string("stopped-jobs-") + GetParam().name + "-" +
                                                   std::to_string(signal) + "-" + std::to_string(attempt));
            jobs_ = "4";
            MakeThirdLong();
            const std::vector<std::string> arguments = Arguments(dir);
            const std::vector<std::string> inputs = DirectoryEntries(dir + "/in");
            const RunResult r = RunAndSignalWhen(
                arguments, [&] { return DirectoryEntries(dir + "/out") == shortOnes; }, signal);
            if (r.exitCode == 0 && attempt < kTries) {
                continue; // the third was done before the signal: the machine was quick, or busy
            }
            EXPECT_EQ(r.exitCode, signal == SIGKILL ? 128 + SIGKILL : 130) << signal << ": " << r.err;
            if (signal != SIGKILL) {
                EXPECT_NE(r.err.find("cancelled; " + dir + "/out/c." + e + " was not written"), std::string::npos)
                    << r.err;
                EXPECT_NE(
                    r.out.find(std::string(GetParam().verb) + ": 3 of 4 done, 0 failed, 1 not tried (interrupted)"),
                    std::string::npos)
                    << r.out;
            }
            // A killed batch's files end with it, a moment later.
            for (int wait = 0; wait < 5000 && DirectoryEntries(dir + "/out") != shortOnes; ++wait) {
                usleep(1000);
            }
            usleep(100 * 1000);
            EXPECT_EQ(DirectoryEntries(dir + "/out"), shortOnes) << signal;
            EXPECT_EQ(DirectoryEntries(dir + "/in"), inputs) << signal;
            break;
        }
    }
}

// One row of memory: the PNG's rows go through the spill file.
INSTANTIATE_TEST_SUITE_P(
    Batches, StoppedBatch,
    ::testing::Values(Stopped{"open_png_spilling", "open", "png", "allocateBuffer(16)", {"--image-memory", "1"}},
                      Stopped{"open_pam", "open", "pam", "allocateBuffer(16)", {"--format", "pam"}},
                      Stopped{"save_png_spilling", "save", "cdl", "allocateBuffer(128)", {"--image-memory", "1"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cli_tests
