// A run's outputs are never its inputs, through any name or link, and are
// all checked before the first is written: a refused output leaves none of
// the others behind.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "ProgramRunner.h"
#include "support/ClipWriter.h"

namespace cli_tests {
namespace {

struct OutputCase {
    const char* name;
    // Makes what stands in dir before the run (a.cdl is the clip) and answers
    // the run's arguments after "open dir/a.cdl dir/a.png".
    std::vector<std::string> (*prepare)(const std::string& dir);
    const char* message;
    const char* kept; // a file that keeps its bytes
};

const OutputCase kOutputCases[] = {
    {"SheetOverTheClip", [](const std::string& d) { return std::vector<std::string>{"--sheet-json", d + "/a.cdl"}; },
     "is the same file as the input", "a.cdl"},
    {"SheetOverTheImage", [](const std::string& d) { return std::vector<std::string>{"--sheet-json", d + "/a.png"}; },
     "is also where this run writes", nullptr},
    {"SheetThroughALinkToTheImage",
     [](const std::string& d) {
         EXPECT_EQ(symlink("a.png", (d + "/sheet.json").c_str()), 0);
         testing_support::WriteFile(d + "/a.png", {'o', 'l', 'd'});
         return std::vector<std::string>{"--sheet-json", d + "/sheet.json"};
     },
     "is also where this run writes", "a.png"},
    {"SheetWriteProtected",
     [](const std::string& d) {
         testing_support::WriteFile(d + "/sheet.json", {'o', 'l', 'd'});
         chmod((d + "/sheet.json").c_str(), 0444);
         return std::vector<std::string>{"--sheet-json", d + "/sheet.json"};
     },
     "write-protected", "sheet.json"},
};

class OpenOutputs : public ::testing::TestWithParam<OutputCase> {};

// Refused before anything is written: the image is not made either.
TEST_P(OpenOutputs, RefusedBeforeAnyOutputIsWritten)
{
    const OutputCase& c = GetParam();
    const std::string dir = FreshDirectory(std::string("outputs-") + c.name);
    testing_support::WriteClip(dir + "/a.cdl", testing_support::Clip(3, 4, 2, 1));
    std::vector<std::string> arguments{"open", dir + "/a.cdl", dir + "/a.png"};
    const std::vector<std::string> extra = c.prepare(dir);
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const std::vector<uint8_t> keptBytes = c.kept ? testing_support::ReadFile(dir + "/" + c.kept)
                                                  : std::vector<uint8_t>{};
    const std::vector<uint8_t> clip = testing_support::ReadFile(dir + "/a.cdl");
    const RunResult r = RunProgram(arguments);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(testing_support::ReadFile(dir + "/a.cdl"), clip);
    if (c.kept != nullptr) {
        EXPECT_EQ(testing_support::ReadFile(dir + "/" + c.kept), keptBytes);
    } else {
        EXPECT_FALSE(Exists(dir + "/a.png"));
    }
    if (std::string(c.name) == "SheetWriteProtected") {
        EXPECT_FALSE(Exists(dir + "/a.png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenOutputs, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A link in the output folder that names another input of the batch: the
// batch is refused as a whole, and every input keeps its bytes.
TEST(BatchOutputs, AnOutputThatIsAnotherInputThroughALinkStopsTheBatchBeforeAnything)
{
    for (const char* verb : {"open", "save"}) {
        SCOPED_TRACE(verb);
        const std::string dir = FreshDirectory(std::string("batch-outputs-") + verb);
        ASSERT_EQ(mkdir((dir + "/out").c_str(), 0755), 0);
        std::vector<std::string> arguments{verb};
        if (std::string(verb) == "open") {
            testing_support::WriteClip(dir + "/a.cdl", testing_support::Clip(3, 4, 2, 1));
            testing_support::WriteClip(dir + "/b.cdl", testing_support::Clip(2, 4, 2, 1));
            ASSERT_EQ(symlink("../b.cdl", (dir + "/out/a.png").c_str()), 0);
            arguments.insert(arguments.end(), {dir + "/a.cdl", dir + "/b.cdl", "--to", dir + "/out"});
        } else {
            testing_support::WriteClip(dir + "/x.cdl", testing_support::Clip(3, 4, 2, 1));
            ASSERT_EQ(RunProgram({"open", dir + "/x.cdl", dir + "/a.pam"}).exitCode, 0);
            ASSERT_EQ(RunProgram({"open", dir + "/x.cdl", dir + "/c.pam"}).exitCode, 0);
            ASSERT_EQ(symlink("../c.pam", (dir + "/out/a.cdl").c_str()), 0);
            arguments.insert(arguments.end(), {dir + "/a.pam", dir + "/c.pam", "--to", dir + "/out"});
        }
        const std::string victim = std::string(verb) == "open" ? dir + "/b.cdl" : dir + "/c.pam";
        const std::vector<uint8_t> before = testing_support::ReadFile(victim);
        const RunResult r = RunProgram(arguments);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find("is the same file as the input"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing is done"), std::string::npos) << r.err;
        EXPECT_EQ(testing_support::ReadFile(victim), before);
        EXPECT_EQ(DirectoryEntries(dir + "/out").size(), 1u);
    }
}

// A frame's file in the folder that is a link to the clip being read: the
// frame is refused and the clip keeps its bytes.
TEST(FramesOutputs, AFrameFileThatIsTheClipThroughALinkIsRefused)
{
    const std::string dir = FreshDirectory("frames-outputs");
    testing_support::WriteClip(dir + "/a.cdl", testing_support::Clip(3, 4, 2, 1));
    ASSERT_EQ(mkdir((dir + "/out").c_str(), 0755), 0);
    ASSERT_EQ(symlink("../a.cdl", (dir + "/out/frame-0000.png").c_str()), 0);
    const std::vector<uint8_t> clip = testing_support::ReadFile(dir + "/a.cdl");
    const RunResult r = RunProgram({"frames", dir + "/a.cdl", dir + "/out"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("is the same file as the input"), std::string::npos) << r.err;
    EXPECT_EQ(testing_support::ReadFile(dir + "/a.cdl"), clip);
}

// A frame midway whose file cannot be made: the frames before it stay, whole,
// and none after it, although the workers made and encoded some of those
// before the failure came to its turn; the message says which stay.
TEST(FramesOutputs, AFrameThatCannotBeWrittenLeavesOnlyTheFramesBeforeIt)
{
    const struct {
        const char* name;
        void (*prepare)(const std::string& at);
        const char* message;
    } cases[] = {
        {"a folder stands at it", [](const std::string& at) { EXPECT_EQ(mkdir(at.c_str(), 0755), 0); },
         "it is a folder, not a regular file"},
        {"it is a link to the clip", [](const std::string& at) { EXPECT_EQ(symlink("../a.cdl", at.c_str()), 0); },
         "is the same file as the input"},
    };
    const std::string dir = FreshDirectory("frames-midway");
    testing_support::WriteClip(dir + "/a.cdl", testing_support::Clip(40, 16, 8, 1));
    ASSERT_EQ(RunProgram({"frames", dir + "/a.cdl", dir + "/whole"}).exitCode, 0);
    std::vector<std::string> stays;
    for (int k = 0; k < 25; ++k) {
        stays.push_back("frame-00" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".png");
    }
    for (const auto& c : cases) {
        const std::string out = dir + "/out-" + std::to_string(&c - cases);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        c.prepare(out + "/frame-0025.png");
        const RunResult r = RunProgram({"frames", dir + "/a.cdl", out});
        EXPECT_EQ(r.exitCode, 4) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("; frames 25 to 39 (15 files) were not written; frames 0 to 24 (25 files) stay in " + out),
                  std::string::npos)
            << c.name << ": " << r.err;
        std::vector<std::string> expected = stays;
        expected.push_back("frame-0025.png");
        EXPECT_EQ(DirectoryEntries(out), expected) << c.name;
        for (const std::string& name : stays) {
            EXPECT_EQ(testing_support::ReadFile(out + "/" + name), testing_support::ReadFile(dir + "/whole/" + name))
                << c.name << ": " << name;
        }
    }
}

} // namespace
} // namespace cli_tests
