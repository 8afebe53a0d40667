// Inputs the program must refuse: each failure names the file and the
// cause, exits with its documented code, and leaves no output behind, nor
// any change to a clip that was already there.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ImageBytes.h"
#include "ProgramRunner.h"

namespace cli_tests {
namespace {

using testing_support::ClipShape;

ClipShape SmallShape()
{
    return testing_support::Clip(5, 4, 3, 1);
}

ClipShape NoFrames()
{
    ClipShape shape = SmallShape();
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
    const std::vector<uint8_t> clip = testing_support::ClipBytes(SmallShape());
    const size_t block = static_cast<size_t>(testing_support::BlockBytes(SmallShape()));
    std::vector<uint8_t> noise(1000);
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    // The last frame block gone and the tail cut down to the trailer: the
    // frame data ends early.
    std::vector<uint8_t> missingFrame(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(4 * block));
    missingFrame.insert(missingFrame.end(), clip.end() - 36, clip.end());
    // Trailers alone, announcing far more than the file holds: one frame block
    // just under 2 GiB, two that pass it, and a document too wide to describe.
    const auto trailerOf = [](int32_t frames, int16_t width, int16_t height, int16_t separator) {
        return testing_support::TrailerFileBytes(testing_support::Clip(frames, width, height, separator));
    };
    return {
        {"trailer_of_a_2_GB_frame", trailerOf(1, 17895, 30000, 0),
         "truncated frame data: 2147400000 bytes are missing (its trailer announces 1 frame block of 2147400000 "
         "bytes; the file has 36)"},
        {"blocks_past_2_GiB", trailerOf(5, 9000, 14999, 1),
         "not a Cadrelune file: its 5 frame blocks would take 2700000000 bytes, more than the 2 GiB (2147483648) "
         "the format addresses"},
        {"one_block_past_2_GiB", trailerOf(1, 32000, 30000, 0),
         "not a Cadrelune file: its 1 frame block would take 3840000000 bytes, more than the 2 GiB (2147483648) "
         "the format addresses"},
        {"document_too_wide", trailerOf(2, 30000, 30000, 0),
         "not a Cadrelune file: its document would be 60010 columns wide, more than the 32767 a host can describe"},
        {"not_a_clip", noise, "not a Cadrelune file: its last 36 bytes do not start with the trailer's signature"},
        {"shorter_than_a_trailer", std::vector<uint8_t>(clip.end() - 10, clip.end()),
         "not a Cadrelune file: the file is 10 bytes, fewer than the 36 of a trailer"},
        {"end_cut_off", std::vector<uint8_t>(clip.begin(), clip.end() - 10), "not a Cadrelune file"},
        {"no_frames", testing_support::ClipBytes(NoFrames()),
         "not a Cadrelune file: its trailer lies outside the format's limits: frameCount 0 is below 1"},
        {"frame_data_truncated", missingFrame, "truncated frame data: 64 bytes are missing", true},
    };
}

class OpenRefuses : public ::testing::TestWithParam<BadClip> {};

// The program refuses these itself, from the file's size and trailer, before
// the plug-in is called: the trace shows no call at all, so nothing was
// allocated for the frames the trailer announces. --like refuses them alike.
TEST_P(OpenRefuses, NamesTheCauseAndWritesNothing)
{
    const BadClip& c = GetParam();
    const std::string dir = FreshDirectory(std::string("open-refuses-") + c.name);
    testing_support::WriteFile(dir + "/clip.cdl", c.bytes);
    for (const char* image : {"/image.png", "/image.pam"}) {
        const RunResult r = RunProgram({"open", "--trace", dir + "/clip.cdl", dir + image});
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_NE(r.err.find(dir + "/clip.cdl: " + c.cause), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("trace:"), std::string::npos) << r.err;
        EXPECT_EQ(DirectoryEntries(dir), std::vector<std::string>{"clip.cdl"});
    }
    testing_support::WriteClip(dir + "/good.cdl", SmallShape());
    ASSERT_EQ(RunProgram({"open", dir + "/good.cdl", dir + "/image.pam"}).exitCode, 0);
    const RunResult like =
        RunProgram({"save", "--trace", dir + "/image.pam", dir + "/saved.cdl", "--like", dir + "/clip.cdl"});
    EXPECT_EQ(like.exitCode, 4) << like.err;
    EXPECT_NE(like.err.find("--like " + dir + "/clip.cdl: " + c.cause), std::string::npos) << like.err;
    EXPECT_EQ(like.err.find("trace:"), std::string::npos) << like.err;
    EXPECT_FALSE(Exists(dir + "/saved.cdl"));
}

// The same file gives the same exit code from every command that reads a
// clip, a file that cannot be used, and is refused in the same words: the
// refusal line (less the program's name, and --like's mention of the option)
// is one text, which names the clip and the cause.
TEST_P(OpenRefuses, EveryCommandGivesTheSameCodeAndWords)
{
    const BadClip& c = GetParam();
    const std::string dir = FreshDirectory(std::string("every-command-refuses-") + c.name);
    testing_support::WriteFile(dir + "/clip.cdl", c.bytes);
    testing_support::WriteClip(dir + "/good.cdl", SmallShape());
    ASSERT_EQ(RunProgram({"open", dir + "/good.cdl", dir + "/good.pam"}).exitCode, 0);
    const std::string clip = dir + "/clip.cdl";
    std::vector<std::vector<std::string>> commands = {
        {"info", clip},
        {"info", "--json", clip},
        {"open", clip, dir + "/image.png"},
        {"frames", clip, dir + "/frames"},
        {"preview", clip, dir + "/preview.png"},
        {"edit", clip, dir + "/edited.cdl"},
        {"join", dir + "/good.cdl", clip, dir + "/joined.cdl"},
    };
    if (!c.trailerUsable) {
        commands.push_back({"save", dir + "/good.pam", dir + "/saved.cdl", "--like", clip});
        commands.push_back({"thumbnail", clip, dir + "/thumbnail.png"});
    }
    const auto refusal = [](const std::string& err) {
        const std::string program = "cadrelune: ";
        const size_t start = err.find(program);
        std::string line = start == std::string::npos ? err : err.substr(start + program.size());
        line = line.substr(0, line.find('\n'));
        return line.rfind("--like ", 0) == 0 ? line.substr(7) : line;
    };
    const std::string expected = refusal(RunProgram({"open", clip, dir + "/first.png"}).err);
    EXPECT_EQ(expected.rfind(clip + ": " + c.cause, 0), 0u) << expected;
    for (const auto& command : commands) {
        const RunResult r = RunProgram(command);
        EXPECT_EQ(r.exitCode, 4) << command[0] << ": " << r.err;
        EXPECT_NE(r.err.find(clip), std::string::npos) << command[0] << ": " << r.err;
        EXPECT_EQ(refusal(r.err), expected) << command[0];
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

// A FIFO with no writer where a file is read is refused at once, by every
// command, rather than waited on for ever.
TEST(OpenRefuses, AFifoWithoutAWriter)
{
    const std::string dir = FreshDirectory("open-fifo");
    testing_support::WriteClip(dir + "/good.cdl", SmallShape());
    ASSERT_EQ(RunProgram({"open", dir + "/good.cdl", dir + "/good.pam"}).exitCode, 0);
    const std::string fifo = dir + "/fifo.cdl";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::vector<std::vector<std::string>> commands = {
        {"info", fifo},
        {"open", fifo, dir + "/image.png"},
        {"frames", fifo, dir + "/frames"},
        {"preview", fifo, dir + "/preview.png"},
        {"thumbnail", fifo, dir + "/thumbnail.png"},
        {"save", fifo, dir + "/saved.cdl"},
        {"save", dir + "/good.pam", dir + "/saved.cdl", "--like", fifo},
    };
    for (const auto& command : commands) {
        const RunResult r = RunProgram(command);
        EXPECT_EQ(r.exitCode, 4) << command[0] << ": " << r.err;
        EXPECT_NE(r.err.find(fifo + ": not a regular file"), std::string::npos) << command[0] << ": " << r.err;
    }
}

// A save whose image no longer fits its clip: the notice, exit 3, the old clip intact.
class SaveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = FreshDirectory(std::string("save-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        testing_support::WriteClip(dir + "/clip.cdl", SmallShape());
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
    std::vector<uint8_t> expected = SavedClipBytes(SmallShape(), 5, 1);
    const size_t frameBytes = static_cast<size_t>(testing_support::BlockBytes(SmallShape())) * 5;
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
    EXPECT_EQ(testing_support::ReadFile(dir + "/target.cdl"), SavedClipBytes(SmallShape(), 5, 1));

    const RunResult notAClip = RunProgram({"save", dir + "/bare.pam", dir + "/target.cdl", "--like", dir + "/bare.pam"});
    EXPECT_EQ(notAClip.exitCode, 4);
    EXPECT_NE(notAClip.err.find(dir + "/bare.pam: not a Cadrelune file"), std::string::npos) << notAClip.err;
}

TEST_F(SaveFixture, AFileThatIsNoImage)
{
    const RunResult r = RunProgram({"save", dir + "/clip.cdl", dir + "/target.cdl"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find(dir + "/clip.cdl: neither a PNG nor a PAM image: it is a Cadrelune clip; save takes the "
                               "image first, then the clip to write"),
              std::string::npos)
        << r.err;
    testing_support::WriteFile(dir + "/image.ppm", std::vector<uint8_t>{'P', '6', '\n', '1', ' ', '1', '\n', '2', '5',
                                                                        '5', '\n', 1, 2, 3});
    const RunResult ppm = RunProgram({"save", dir + "/image.ppm", dir + "/target.cdl"});
    EXPECT_EQ(ppm.exitCode, 4);
    EXPECT_NE(ppm.err.find(dir + "/image.ppm: neither a PNG nor a PAM image: it is a Netpbm PPM (P6); a PAM must be "
                                 "P7 with TUPLTYPE RGB_ALPHA (or RGB, with --fill-alpha)"),
              std::string::npos)
        << ppm.err;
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
    // The image as open wrote it, with its record replaced by that of another
    // clip: each breaks one rule of the layout or the save.
    const auto withRecord = [&edited](const ClipShape& shape, int32_t gridRows, int32_t gridColumns) {
        return edited(RecordText(SmallShape(), 5, 1), RecordText(shape, gridRows, gridColumns));
    };
    ClipShape urov = SmallShape();
    urov.signature[0] = 'U';
    ClipShape wrongGrid = SmallShape();
    // The PNG's record chunk with one bit of its text changed and its CRC
    // left as it was: libpng drops such a chunk, and so must the record scan.
    std::vector<uint8_t> flipped = png;
    const std::string pngText(png.begin(), png.end());
    flipped[pngText.find(RecordText(SmallShape(), 5, 1)) + 1] ^= 0x01;
    // Chunks an image may carry that a save has no use for, and that must
    // cost nothing: texts large and compressed, ahead of a record that a
    // damaged one of the same keyword precedes.
    const std::string keyword = "Cadrelune CDLs";
    const std::vector<uint8_t> record = Bytes(keyword + '\0' + RecordText(SmallShape(), 5, 1));
    const std::vector<uint8_t> longRecord = Bytes(keyword + '\0' + std::string(300, '0'));
    const std::vector<uint8_t> bigText = Bytes("Comment" + std::string(1, '\0') + std::string(1 << 20, 'x'));
    const std::vector<uint8_t> iend = PngChunk("IEND", {});
    // An interlaced image of the largest size, its image data no deflate
    // stream: decoding it would take gigabytes and then fail; it is refused
    // for want of a record before a row is decoded.
    const std::vector<uint8_t> garbage = PngChunk("IDAT", Bytes("not a deflate stream"));
    const std::vector<Case> cases = {
        {"flipped_record.png", flipped, "the image's Cadrelune record is damaged (its \"Cadrelune CDLs\" chunk "
                                        "fails its CRC check)"},
        {"huge_interlaced.png", PngFile(32767, 32767, true, {garbage, iend}),
         "the image carries no Cadrelune record"},
        {"long_record.png", PngFile(4, 20, false, {PngChunk("tEXt", longRecord), PngChunk("tEXt", bigText), garbage,
                                                   iend}),
         "the image's Cadrelune record is damaged (its \"Cadrelune CDLs\" text is 315 bytes long, not 72 "
         "hexadecimal digits)"},
        {"urov.pam", withRecord(urov, 5, 1), "the image's Cadrelune record cannot be saved: its signature is not "
                                             "\"Trov\""},
        {"frames_32768.pam", withRecord(testing_support::Clip(32768, 100, 80, 16), 310, 106),
         "the image's Cadrelune record cannot be saved: it has 32768 frames, more than the 32767 a save can write"},
        {"blocks_past_2_GiB.pam", withRecord(testing_support::Clip(5, 9000, 14999, 1), 2, 3),
         "the image's Cadrelune record cannot be saved: its 5 frame blocks would take 2700000000 bytes, more than "
         "the 2 GiB"},
        {"too_wide.pam", withRecord(testing_support::Clip(2, 30000, 30000, 0), 1, 2),
         "the image's Cadrelune record cannot be saved: its document would be 60010 columns wide"},
        {"no_frames.pam", withRecord(testing_support::Clip(0, 4, 3, 1), 0, 1),
         "the image's Cadrelune record cannot be saved: it lies outside the format's limits: frameCount 0 is below 1"},
        {"wrong_grid.pam", withRecord(wrongGrid, 4, 1),
         "the image's Cadrelune record cannot be saved: its grid fields (columnGap 10, gridRows 4, gridColumns 1) "
         "are not the 10, 5 and 1 a reader derives"},
        {"cmyk.pam", edited("TUPLTYPE RGB_ALPHA", "TUPLTYPE CMYK"), "a PAM of depth 4 and TUPLTYPE \"CMYK\""},
        {"grey_alpha.pam", edited("TUPLTYPE RGB_ALPHA", "TUPLTYPE GRAYSCALE_ALPHA"),
         "a PAM of depth 4 and TUPLTYPE \"GRAYSCALE_ALPHA\""},
        {"no_tupltype.pam", edited("TUPLTYPE RGB_ALPHA\n", ""), "a PAM of depth 4 and TUPLTYPE \"\""},
        {"fraction.pam", edited("WIDTH 4", "WIDTH 4.9"), "bad PAM header line \"WIDTH 4.9\""},
        {"suffix.pam", edited("WIDTH 4", "WIDTH 4junk"), "bad PAM header line \"WIDTH 4junk\""},
        {"sign.pam", edited("WIDTH 4", "WIDTH +4"), "bad PAM header line \"WIDTH +4\""},
        {"two_numbers.pam", edited("WIDTH 4", "WIDTH 4 4"), "bad PAM header line \"WIDTH 4 4\""},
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

// Memory exhaustion is a message and an exit code of its own, with nothing
// left behind: the row store of a 32767 x 32767 image, given a gigabyte of
// image memory, meets an address space limited to 512 MB.
TEST(OutOfMemory, IsSaidSoWithItsOwnExitCode)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a limited address space leaves AddressSanitizer no room for its shadow memory";
#endif
    const std::string dir = FreshDirectory("out-of-memory");
    const std::vector<uint8_t> record = Bytes("Cadrelune CDLs" + std::string(1, '\0') + RecordText(SmallShape(), 5, 1));
    testing_support::WriteFile(dir + "/huge.png", PngFile(32767, 32767, false,
                                                          {PngChunk("tEXt", record), PngChunk("IDAT", Bytes("x")), PngChunk("IEND", {})}));
    const int status = Shell("ulimit -v 524288 && exec " + std::string(CADRELUNE_PROGRAM) +
                             " save --image-memory 1073741824 " + dir + "/huge.png " + dir + "/clip.cdl 2> " + dir +
                             "/err.txt");
    const std::vector<uint8_t> err = testing_support::ReadFile(dir + "/err.txt");
    const std::string text(err.begin(), err.end());
    EXPECT_EQ(status, 5) << text;
    EXPECT_EQ(text.find("cadrelune: out of memory: the program could not get the memory"), 0u) << text;
    EXPECT_EQ(DirectoryEntries(dir), (std::vector<std::string>{"err.txt", "huge.png"}));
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
