// Numbers on the command line: a value out of range is named with the range
// it must lie in, in whole numbers for whole-number options; sizes take the
// usual suffixes.

#include <gtest/gtest.h>

#include "ImageBytes.h"
#include "ProgramRunner.h"

namespace cli_tests {
namespace {

TEST(Arguments, AValueOutOfRangeNamesTheRange)
{
    const std::string dir = FreshDirectory("arguments-out-of-range");
    const std::string clip = dir + "/clip.cdl";
    const std::vector<std::string> size = {"--width", "4", "--height", "3", "--separator", "1"};
    const auto make = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"new", clip});
        arguments.insert(arguments.end(), size.begin(), size.end());
        return arguments;
    };
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {make({"--frames", "0"}), "--frames: 0 is not in 1..32767"},
        {make({"--frames", "40000"}), "--frames: 40000 is not in 1..32767"},
        {make({"--frames", "2.5"}), "--frames: 2.5 is not a whole number (1..32767)"},
        {{"new", clip, "--frames", "2", "--width", "0", "--height", "3", "--separator", "1"},
         "--width: 0 is not in 1..32767"},
        {{"new", clip, "--frames", "2", "--width", "4", "--height", "30001", "--separator", "1"},
         "--height: 30001 is not in 0..30000"},
        {{"open", clip, dir + "/image.pam", "--image-memory", "32Q"}, "--image-memory: 32Q is not a size"},
        {{"save", dir + "/image.pam", clip, "--max-buffer", "2G"}, "--max-buffer: 2G is not in 0..2147483647 bytes"},
        {{"thumbnail", clip, dir + "/small.png", "--size", "0"}, "--size: 0 is not in 1..1024"},
        {{"preview", clip, dir + "/preview.png", "--fps", "0"}, "--fps: 0 is not in 0.02..1000"},
    };
    for (const auto& c : cases) {
        const RunResult r = RunProgram(c.arguments);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_EQ(r.err.rfind(std::string(c.message), 0), 0u) << r.err;
    }
    EXPECT_TRUE(DirectoryEntries(dir).empty());
}

// The same image and clip whatever the memory's form; a buffer capped by a
// size with a suffix still saves the same clip.
TEST(Arguments, SizesTakeSuffixes)
{
    testing_support::ClipShape shape;
    shape.frameCount = 3;
    shape.frameWidth = 4;
    shape.frameHeight = 3;
    shape.separatorRows = 1;
    const std::string dir = FreshDirectory("arguments-sizes");
    testing_support::WriteClip(dir + "/clip.cdl", shape);
    for (const char* memory : {"1", "48", "1K", "1KiB", "32M", "2GB"}) {
        const RunResult open = RunProgram({"open", dir + "/clip.cdl", dir + "/image.pam", "--image-memory", memory});
        ASSERT_EQ(open.exitCode, 0) << memory << ": " << open.err;
        const RunResult save = RunProgram({"save", dir + "/image.pam", dir + "/saved.cdl", "--max-buffer", "1K",
                                           "--image-memory", memory});
        ASSERT_EQ(save.exitCode, 0) << memory << ": " << save.err;
        EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), SavedClipBytes(shape, 3, 1)) << memory;
    }
}

} // namespace
} // namespace cli_tests
