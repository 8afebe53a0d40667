// Ctrl-C during a transfer: the plug-in stops with -128, the program exits
// with 130 and leaves neither a partial output nor a damaged earlier file.

#include <gtest/gtest.h>

#include <unistd.h>

#include "ImageBytes.h"
#include "ProgramRunner.h"

namespace cli_tests {
namespace {

// Enough frames that their trace fills the pipe many times over.
testing_support::ClipShape ManyFrames()
{
    return testing_support::Clip(4000, 2, 1, 1);
}

class Cancel : public ::testing::TestWithParam<const char*> {};

TEST_P(Cancel, AnOpenStopsAndLeavesNoImage)
{
    const std::string format = GetParam();
    const std::string dir = FreshDirectory("cancel-open-" + format);
    testing_support::WriteClip(dir + "/clip.cdl", ManyFrames());
    const std::string image = dir + "/image." + format;
    const std::vector<uint8_t> previous{'o', 'l', 'd'};
    testing_support::WriteFile(image, previous);

    const RunResult r = RunAndInterrupt({"open", dir + "/clip.cdl", image}, "selector 3");
    EXPECT_EQ(r.exitCode, 130) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    EXPECT_NE(r.err.find("resultCancelled (-128)"), std::string::npos);
    EXPECT_NE(r.err.find("cancelled; " + image + " was not written"), std::string::npos);
    EXPECT_EQ(testing_support::ReadFile(image), previous);
    EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{"clip.cdl", "image." + format}));
}

TEST_P(Cancel, ASaveStopsAndLeavesNoClip)
{
    const std::string format = GetParam();
    const std::string dir = FreshDirectory("cancel-save-" + format);
    testing_support::WriteClip(dir + "/clip.cdl", ManyFrames());
    const std::string image = dir + "/image." + format;
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", image}).exitCode, 0);

    const RunResult r = RunAndInterrupt({"save", image, dir + "/saved.cdl"}, "selector 15");
    EXPECT_EQ(r.exitCode, 130) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    EXPECT_NE(r.err.find("resultCancelled (-128)"), std::string::npos);
    EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{"clip.cdl", "image." + format}));
}

TEST_P(Cancel, AnOpenWhoseTraceReaderGoesAwayLeavesNoImage)
{
    const std::string format = GetParam();
    const std::string dir = FreshDirectory("closed-trace-" + format);
    testing_support::WriteClip(dir + "/clip.cdl", ManyFrames());
    const RunResult r = RunAndCloseTrace({"open", dir + "/clip.cdl", dir + "/image." + format}, "selector 3");
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(DirectoryEntries(dir), std::vector<std::string>{"clip.cdl"});
}

INSTANTIATE_TEST_SUITE_P(Formats, Cancel, ::testing::Values("png", "pam"));

// Another process cuts the PAM short while it is being saved from: the read
// fails with a message (no SIGBUS), the clip that was there stays as it was
// and nothing else is left. Bands of a few rows make every transfer read.
TEST(CutShort, APamCutWhileItIsSavedFromFailsAndLeavesTheTarget)
{
    const std::string dir = FreshDirectory("cut-short-pam");
    testing_support::WriteClip(dir + "/clip.cdl", ManyFrames());
    const std::string image = dir + "/image.pam";
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", image}).exitCode, 0);
    const std::vector<uint8_t> previous{'o', 'l', 'd'};
    testing_support::WriteFile(dir + "/saved.cdl", previous);

    const RunResult r = RunAndAct({"save", "--image-memory", "64", image, dir + "/saved.cdl"}, "selector 15",
                                  [&image] { ASSERT_EQ(truncate(image.c_str(), 400), 0); });
    EXPECT_EQ(r.exitCode, 4) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    EXPECT_NE(r.err.find("cadrelune: cannot read " + image + ": the file ends at byte "), std::string::npos)
        << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), previous);
    EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{"clip.cdl", "image.pam", "saved.cdl"}));
}

} // namespace
} // namespace cli_tests
