// Inputs the program must refuse: each failure names the file and the
// cause, exits with its documented code, and leaves no output behind, nor
// any change to a clip that was already there.

#include <gtest/gtest.h>

#include "ImageBytes.h"
#include "ProgramRunner.h"

namespace cli_tests {
namespace {

using testing_support::ClipShape;

ClipShape SmallSpec()
{
    ClipShape shape;
    shape.frameCount = 5;
    shape.frameWidth = 4;
    shape.frameHeight = 3;
    shape.separatorRows = 1;
    return shape;
}

ClipShape NoFrames()
{
    ClipShape shape = SmallSpec();
    shape.frameCount = 0;
    return shape;
}

struct BadClip {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* cause;
    bool trailerUsable = false; // only the frame data is short: what reads just the trailer, or the first frames, works
};

std::vector<BadClip> BadClips()
{
    const std::vector<uint8_t> clip = testing_support::ClipBytes(SmallSpec());
    const size_t block = static_cast<size_t>(testing_support::BlockBytes(SmallSpec()));
    std::vector<uint8_t> noise(1000);
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    // The last frame block gone and the tail cut down to the trailer: the
    // frame data ends early.
    std::vector<uint8_t> missingFrame(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(4 * block));
    missingFrame.insert(missingFrame.end(), clip.end() - 36, clip.end());
    return {
        {"not_a_clip", noise, "not a Cadrelune file: its last 36 bytes do not start with the trailer's signature"},
        {"shorter_than_a_trailer", std::vector<uint8_t>(clip.end() - 10, clip.end()),
         "not a Cadrelune file: the file is 10 bytes, fewer than the 36 of a trailer"},
        {"end_cut_off", std::vector<uint8_t>(clip.begin(), clip.end() - 10), "not a Cadrelune file"},
        {"no_frames", testing_support::ClipBytes(NoFrames()),
         "not a Cadrelune file: its trailer lies outside the format's limits: frameCount 0 is below 1"},
        {"frame_data_truncated", missingFrame, "truncated frame data: the file ends inside frame block 4", true},
    };
}

class OpenRefuses : public ::testing::TestWithParam<BadClip> {};

TEST_P(OpenRefuses, NamesTheCauseAndWritesNothing)
{
    const BadClip& c = GetParam();
    const std::string dir = FreshDirectory(std::string("open-refuses-") + c.name);
    testing_support::WriteFile(dir + "/clip.cdl", c.bytes);
    for (const char* image : {"/image.png", "/image.pam"}) {
        const RunResult r = RunProgram({"open", dir + "/clip.cdl", dir + image});
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_NE(r.err.find(dir + "/clip.cdl: " + c.cause), std::string::npos) << r.err;
        EXPECT_EQ(DirectoryEntries(dir), std::vector<std::string>{"clip.cdl"});
    }
}

// The same file gives the same exit code from every command that reads a
// clip: a file that cannot be used.
TEST_P(OpenRefuses, EveryCommandGivesTheSameCode)
{
    const BadClip& c = GetParam();
    const std::string dir = FreshDirectory(std::string("every-command-refuses-") + c.name);
    testing_support::WriteFile(dir + "/clip.cdl", c.bytes);
    testing_support::WriteClip(dir + "/good.cdl", SmallSpec());
    ASSERT_EQ(RunProgram({"open", dir + "/good.cdl", dir + "/good.pam"}).exitCode, 0);
    const std::string clip = dir + "/clip.cdl";
    std::vector<std::vector<std::string>> commands = {
        {"info", clip},
        {"open", clip, dir + "/image.png"},
        {"frames", clip, dir + "/frames"},
        {"preview", clip, dir + "/preview.png"},
    };
    if (!c.trailerUsable) {
        commands.push_back({"save", dir + "/good.pam", dir + "/saved.cdl", "--like", clip});
        commands.push_back({"thumbnail", clip, dir + "/thumbnail.png"});
    }
    for (const auto& command : commands) {
        const RunResult r = RunProgram(command);
        EXPECT_EQ(r.exitCode, 4) << command[0] << ": " << r.err;
        EXPECT_NE(r.err.find(clip), std::string::npos) << command[0] << ": " << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, OpenRefuses, ::testing::ValuesIn(BadClips()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenRefuses, AMissingClip)
{
    const std::string dir = FreshDirectory("open-missing");
    const RunResult r = RunProgram({"open", dir + "/none.cdl", dir + "/image.png"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("cannot open " + dir + "/none.cdl"), std::string::npos) << r.err;
    EXPECT_TRUE(DirectoryEntries(dir).empty());
}

// A save whose image no longer fits its clip: the notice, exit 3, the old clip intact.
class SaveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = FreshDirectory(std::string("save-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        testing_support::WriteClip(dir + "/clip.cdl", SmallSpec());
        const RunResult r = RunProgram({"open", dir + "/clip.cdl", dir + "/image.pam"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        image = ReadPam(dir + "/image.pam");
        testing_support::WriteFile(dir + "/target.cdl", previous);
    }
    void ExpectTargetUntouched()
    {
        EXPECT_EQ(testing_support::ReadFile(dir + "/target.cdl"), previous);
        for (const std::string& name : DirectoryEntries(dir)) {
            EXPECT_EQ(name.find("partial"), std::string::npos) << name;
        }
    }
    std::string dir;
    Pam image;
    const std::vector<uint8_t> previous{'o', 'l', 'd'};
};

// The notice as the stand-in user interface shows it: the caption, then the
// three lines of its text.
void ExpectNotice(const RunResult& r)
{
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("[message box] Cadrelune\n"
                         "  This image is no longer a valid Cadrelune (image size\n"
                         "  or number of channels has been altered).\n"
                         "  It cannot be saved in Cadrelune format.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("save refused"), std::string::npos) << r.err;
}

TEST_F(SaveFixture, AResizedImageGetsTheNotice)
{
    Pam cropped = image;
    cropped.height -= 1;
    cropped.pixels.resize(cropped.pixels.size() - static_cast<size_t>(cropped.width) * 4);
    WritePam(dir + "/cropped.pam", cropped);
    ExpectNotice(RunProgram({"save", dir + "/cropped.pam", dir + "/target.cdl"}));
    ExpectTargetUntouched();
}

TEST_F(SaveFixture, AnImageWithoutAlphaGetsTheNoticeUnlessAlphaIsFilled)
{
    Pam rgb = image;
    rgb.depth = 3;
    rgb.pixels.clear();
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        if (i % 4 != 3) {
            rgb.pixels.push_back(image.pixels[i]);
        }
    }
    WritePam(dir + "/rgb.pam", rgb);
    const RunResult refused = RunProgram({"save", dir + "/rgb.pam", dir + "/target.cdl"});
    ExpectNotice(refused);
    EXPECT_NE(refused.err.find("--fill-alpha"), std::string::npos) << refused.err;
    ExpectTargetUntouched();

    const RunResult filled = RunProgram({"save", "--fill-alpha", dir + "/rgb.pam", dir + "/target.cdl"});
    ASSERT_EQ(filled.exitCode, 0) << filled.err;
    std::vector<uint8_t> expected = SavedClipBytes(SmallSpec(), 5, 1);
    const size_t frameBytes = static_cast<size_t>(testing_support::BlockBytes(SmallSpec())) * 5;
    for (size_t i = 3; i < frameBytes; i += 4) {
        expected[i] = 0xFF;
    }
    EXPECT_EQ(testing_support::ReadFile(dir + "/target.cdl"), expected);
}

TEST_F(SaveFixture, AnImageWithoutTheRecordNeedsLike)
{
    Pam damaged = image;
    damaged.comments = {image.comments.at(0).substr(0, image.comments.at(0).size() - 1)}; // 71 digits
    WritePam(dir + "/damaged.pam", damaged);
    Pam bare = image;
    bare.comments.clear();
    WritePam(dir + "/bare.pam", bare);
    for (const auto& [name, cause] : std::vector<std::pair<std::string, std::string>>{
             {"/bare.pam", ": the image carries no Cadrelune record"},
             {"/damaged.pam", ": the image's Cadrelune record is damaged"}}) {
        const RunResult refused = RunProgram({"save", dir + name, dir + "/target.cdl"});
        EXPECT_EQ(refused.exitCode, 4);
        EXPECT_NE(refused.err.find(dir + name + cause), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--like ORIGINAL.cdl"), std::string::npos) << refused.err;
        ExpectTargetUntouched();
    }

    const RunResult like = RunProgram({"save", dir + "/bare.pam", dir + "/target.cdl", "--like", dir + "/clip.cdl"});
    ASSERT_EQ(like.exitCode, 0) << like.err;
    EXPECT_EQ(testing_support::ReadFile(dir + "/target.cdl"), SavedClipBytes(SmallSpec(), 5, 1));

    const RunResult notAClip = RunProgram({"save", dir + "/bare.pam", dir + "/target.cdl", "--like", dir + "/bare.pam"});
    EXPECT_EQ(notAClip.exitCode, 4);
    EXPECT_NE(notAClip.err.find(dir + "/bare.pam: not a Cadrelune file"), std::string::npos) << notAClip.err;
}

TEST_F(SaveFixture, AFileThatIsNoImage)
{
    const RunResult r = RunProgram({"save", dir + "/clip.cdl", dir + "/target.cdl"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find(dir + "/clip.cdl: neither a PNG nor a PAM image"), std::string::npos) << r.err;
    ExpectTargetUntouched();
}

// Damaged or unusable images: each is refused with its cause, and the clip
// that was there stays as it was.
TEST_F(SaveFixture, DamagedAndUnusableImagesAreRefused)
{
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/image.png"}).exitCode, 0);
    const std::vector<uint8_t> png = testing_support::ReadFile(dir + "/image.png");
    const std::vector<uint8_t> pam = testing_support::ReadFile(dir + "/image.pam");
    const std::string text(pam.begin(), pam.end());
    const auto edited = [&text](const std::string& from, const std::string& to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return std::vector<uint8_t>(t.begin(), t.end());
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* cause;
    };
    const std::vector<Case> cases = {
        {"cut.pam", std::vector<uint8_t>(pam.begin(), pam.end() - 10), "truncated PAM image"},
        {"grey.pam", edited("DEPTH 4", "DEPTH 2"), "a PAM of depth 2 and maxval 255"},
        {"deep.pam", edited("MAXVAL 255", "MAXVAL 65535"), "a PAM of depth 4 and maxval 65535"},
        {"wide.pam", edited("WIDTH 4", "WIDTH 40000"), "larger than the host's 32767 x 32767 documents"},
        {"open.pam", edited("ENDHDR", "ENDHDX"), "not a PAM image (no ENDHDR line)"},
        {"cut.png", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)),
         "damaged PNG image data"},
        {"header.png", [&png] {
             std::vector<uint8_t> b = png;
             b[16] ^= 0xFF; // the width inside IHDR, which its CRC no longer matches
             return b;
         }(),
         "not a readable PNG image"},
    };
    for (const Case& c : cases) {
        testing_support::WriteFile(dir + "/" + c.name, c.bytes);
        const RunResult r = RunProgram({"save", dir + "/" + c.name, dir + "/target.cdl"});
        EXPECT_EQ(r.exitCode, 4) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(dir + "/" + c.name + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << c.name << ": " << r.err;
        ExpectTargetUntouched();
    }
}

// The save's buffer halving, seen through --max-buffer and --trace: 5 blocks
// of 96 rows of 100 pixels (38400 bytes) go through a buffer of 24 rows.
TEST(MaxBuffer, TheSaveHalvesItsBufferAndWritesTheSameClip)
{
    ClipShape shape;
    shape.frameCount = 5;
    shape.frameWidth = 100;
    shape.frameHeight = 80;
    shape.separatorRows = 16;
    const std::string dir = FreshDirectory("max-buffer");
    testing_support::WriteClip(dir + "/clip.cdl", shape);
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/image.png"}).exitCode, 0);

    const RunResult r = RunProgram({"save", dir + "/image.png", dir + "/saved.cdl", "--max-buffer", "9600", "--trace"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const size_t a = r.err.find("allocateBuffer(38400)");
    const size_t b = r.err.find("allocateBuffer(19200)", a);
    const size_t c = r.err.find("allocateBuffer(9600)", b);
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("allocateBuffer(4800)"), std::string::npos);
    EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), SavedClipBytes(shape, 5, 1));

    // The open needs one whole frame block; memory refused has its own exit code.
    const RunResult open = RunProgram({"open", dir + "/clip.cdl", dir + "/small.pam", "--max-buffer", "38399"});
    EXPECT_EQ(open.exitCode, 5);
    EXPECT_NE(open.err.find("out of memory"), std::string::npos) << open.err;
    EXPECT_FALSE(Exists(dir + "/small.pam"));
}

} // namespace
} // namespace cli_tests
