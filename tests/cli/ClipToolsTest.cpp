// The commands that work from the file layout alone: new writes a clip that
// the layout describes, and info reports what a clip's trailer implies.

#include <gtest/gtest.h>

#include "ImageBytes.h"
#include "ProgramRunner.h"

namespace cli_tests {
namespace {

// Checks the written file byte by byte against sizes worked out by hand, then sends it through
// open and save to show that the plug-in agrees with the layout.
TEST(New, WritesTheLayoutWithFramesThatDiffer)
{
    const std::string dir = FreshDirectory("new");
    const RunResult r =
        RunProgram({"new", dir + "/clip.cdl", "--frames", "3", "--width", "5", "--height", "4", "--separator", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> bytes = testing_support::ReadFile(dir + "/clip.cdl");
    // 3 blocks of 6 rows of 5 pixels, then a tail of 64 x 5 bytes.
    const size_t block = 6 * 5 * 4;
    // A block is 4 picture rows and 2 separator rows of 5 four-byte pixels, 120 bytes, so the file
    // has 3 x 120 + 320 = 680 bytes.
    ASSERT_EQ(bytes.size(), 3 * block + 320);
    const std::vector<uint8_t> trailer(bytes.end() - 36, bytes.end());
    // Numbers stand high byte first: 3 frames in four bytes, then two-byte fields for width 5,
    // height 4 and 2 separator rows. After two zero bytes come the column gap of 10 and the grid
    // of 3 rows by 1 column.
    const std::vector<uint8_t> expectedTrailer = {
        'T', 'r', 'o', 'v', 0, 0, 0, 3, 0, 0, 0, 0, 0, 5, 0, 4, 0, 2, 0, 0,
        0,   10,  0,   3,   0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(trailer, expectedTrailer);
    // The tail counts the trailer in: 320 bytes less the 36 of the trailer leave 284, all zero.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 3 * block, bytes.end() - 36), std::vector<uint8_t>(284, 0));
    const auto blockOf = [&](size_t k) {
        return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(k * block),
                                    bytes.begin() + static_cast<std::ptrdiff_t>((k + 1) * block));
    };
    // All three pairs are compared because frames that looked alike would let a mix-up of their
    // order pass the round trip below.
    EXPECT_NE(blockOf(0), blockOf(1));
    EXPECT_NE(blockOf(1), blockOf(2));
    EXPECT_NE(blockOf(0), blockOf(2));

    // And it goes through the plug-in and back unchanged.
    ASSERT_EQ(RunProgram({"open", dir + "/clip.cdl", dir + "/image.png"}).exitCode, 0);
    // save is given only the image and the target name, yet the result must equal the first clip
    // in frames, zero run and trailer.
    ASSERT_EQ(RunProgram({"save", dir + "/image.png", dir + "/saved.cdl"}).exitCode, 0);
    EXPECT_EQ(testing_support::ReadFile(dir + "/saved.cdl"), bytes);
}

TEST(New, RefusesClipsOutsideTheLayout)
{
    const std::string dir = FreshDirectory("new-refused");
    const std::string cannot = "cadrelune: new: cannot make that clip: ";
    const struct {
        std::vector<std::string> sizes;
        std::string message; // the start of standard error
    } cases[] = {
        {{"--frames", "1", "--width", "4", "--height", "0", "--separator", "0"}, cannot + "block height"}, // no rows
        {{"--frames", "1", "--width", "4", "--height", "29990", "--separator", "11"}, cannot + "block height"},
        {{"--frames", "0", "--width", "4", "--height", "4", "--separator", "0"}, "--frames: 0 is not in"},
        {{"--frames", "7000", "--width", "3000", "--height", "29000", "--separator", "0"},
         cannot + "its document would be"},
        // Every size missing is named in one message, not one per run.
        {{}, "cadrelune: new: --frames, --width, --height and --separator are required (or make the clip --from "
             "pictures)\n"},
        {{"--frames", "3", "--width", "2"}, "cadrelune: new: --height and --separator are required"},
        {{"--frames", "3", "--width", "2", "--height", "2"}, "cadrelune: new: --separator is required"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"new", dir + "/clip.cdl"};
        arguments.insert(arguments.end(), c.sizes.begin(), c.sizes.end());
        const RunResult r = RunProgram(arguments);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_TRUE(DirectoryEntries(dir).empty());
    }
}

// One clip for info to report on: how to build it, how to damage it, and what must come back.
struct InfoCase {
    const char* name;
    testing_support::ClipShape shape;
    // -1 gives the usual tail of 64 bytes per pixel of frame width, trailer included; for
    // two_columns that makes 119 x 2048 + 128 = 243840 bytes. Another value is the tail's length
    // itself.
    int64_t tailBytes;
    int64_t cutBytes; // taken off the file's front, so the trailer stays
    int exitCode;
    // Pieces of text that must occur somewhere in the output, in no fixed order; the rest of the
    // output is not tested.
    std::vector<std::string> lines;
};

// Sets only the four sizes. The signature, reserved fields and spare bytes keep ClipShape's
// defaults, and two_columns expects those very values in the report, so changing a default there
// breaks that case.
testing_support::ClipShape Shape(int32_t frames, int16_t width, int16_t height, int16_t separator)
{
    testing_support::ClipShape shape;
    shape.frameCount = frames;
    shape.frameWidth = width;
    shape.frameHeight = height;
    shape.separatorRows = separator;
    return shape;
}

class Info : public ::testing::TestWithParam<InfoCase> {};

TEST_P(Info, ReportsWhatTheTrailerImplies)
{
    const InfoCase& c = GetParam();
    const std::string dir = FreshDirectory(std::string("info-") + c.name);
    std::vector<uint8_t> bytes = testing_support::ClipBytes(c.shape, c.tailBytes);
    // The cut comes after the clip is built, so the trailer still describes the full clip and
    // disagrees with the file's length.
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.cutBytes));
    testing_support::WriteFile(dir + "/clip.cdl", bytes);
    const RunResult r = RunProgram({"info", dir + "/clip.cdl"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    for (const std::string& line : c.lines) {
        // Both streams are searched as one text, since a refused clip has its reason on standard
        // error and its fields may be on standard output.
        EXPECT_NE((r.out + r.err).find(line), std::string::npos) << line << "\n--- got:\n" << r.out << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, Info,
    ::testing::Values(
        // 119 blocks of 256 rows: 117 fit in a column, so two columns of 60.
        InfoCase{"two_columns", Shape(119, 2, 240, 16), -1, 0, 0,
                 {"  frameCount     119\n", "  reservedLong   0x01020304\n", "  reservedShort  0xa1b2\n",
                  "  spareBytes     f0 e1 d2 c3 b4 a5 96 87 78 69\n", "block height   256 rows (240 picture + 16 separator)",
                  "block size     2048 bytes", "grid           60 rows x 2 columns (at most 117 blocks per column), 1 empty cell",
                  "document       14 x 15360 pixels", "243840 bytes implied", "the file has 243840",
                  "the file matches its trailer"}},
        // One of each reads as one: a frame, a grid row and column, a block.
        InfoCase{"one_frame", Shape(1, 4, 3, 1), -1, 0, 0,
                 {"grid           1 row x 1 column (at most 7500 blocks per column), 0 empty cells\n",
                  "block height   4 rows (3 picture + 1 separator)", "(1 block and a tail of 64 x 4 bytes)"}},
        InfoCase{"short_tail", Shape(5, 4, 3, 1), 36, 0, 0,
                 {"the tail is 36 bytes instead of 256; a reader does not look at it"}},
        // 576 bytes of which 356 are frame blocks and trailer: 300 fewer leave 80 missing.
        InfoCase{"truncated", Shape(5, 4, 3, 1), -1, 300, 4,
                 {"truncated frame data: 80 bytes are missing",
                  "truncated: the frame blocks alone need 320 bytes and the trailer 36 more"}},
        InfoCase{"no_signature", [] {
                     auto s = Shape(5, 4, 3, 1);
                     s.signature[0] = 'X';
                     return s;
                 }(),
                 -1, 0, 4, {"signature      \"Xrov\"", "not a Cadrelune file"}},
        // Bytes that cannot be shown stand as two hexadecimal digits each.
        InfoCase{"unprintable_signature", [] {
                     auto s = Shape(5, 4, 3, 1);
                     s.signature[0] = '\xFF';
                     s.signature[3] = '\x07';
                     return s;
                 }(),
                 -1, 0, 4, {"signature      \"\\xFFro\\x07\"", "not a Cadrelune file"}},
        InfoCase{"no_frames", Shape(0, 4, 3, 1), -1, 0, 4, {"frameCount 0 is below 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Scripts read the same facts from --json as people from the text: each
// value of the text is found under its name, and a refused clip fails alike.
TEST(InfoJson, CarriesTheTextsFacts)
{
    const std::string dir = FreshDirectory("info-json");
    testing_support::WriteFile(dir + "/clip.cdl", testing_support::ClipBytes(Shape(119, 2, 240, 16), 36));
    const RunResult text = RunProgram({"info", dir + "/clip.cdl"});
    const RunResult json = RunProgram({"info", "--json", dir + "/clip.cdl"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const std::vector<std::pair<std::string, std::string>> facts = {
        {"frameCount     119", "\"frameCount\": 119,"},
        {"reservedLong   0x01020304", "\"reservedLong\": 16909060,"},
        {"reservedShort  0xa1b2", "\"reservedShort\": 41394,"},
        {"spareBytes     f0 e1 d2 c3 b4 a5 96 87 78 69", "\"spareBytes\": \"f0 e1 d2 c3 b4 a5 96 87 78 69\""},
        {"block height   256 rows (240 picture + 16 separator)", "\"blockHeight\": 256,"},
        {"block size     2048 bytes", "\"blockBytes\": 2048,"},
        {"grid           60 rows x 2 columns (at most 117 blocks per column), 1 empty cell",
         "\"blocksPerColumn\": 117,"},
        {"document       14 x 15360 pixels", "\"documentRows\": 15360,"},
        {"the tail is 36 bytes instead of 128", "\"tailBytes\": 36"},
    };
    for (const auto& [line, member] : facts) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n--- got:\n" << text.out;
        EXPECT_NE(json.out.find(member), std::string::npos) << member << "\n--- got:\n" << json.out;
    }
    EXPECT_NE(json.out.find("\"verdict\": {\n    \"file\": \"other tail\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"error\": null"), std::string::npos) << json.out;

    std::vector<uint8_t> bytes = testing_support::ClipBytes(Shape(5, 4, 3, 1));
    bytes.erase(bytes.begin(), bytes.begin() + 300);
    testing_support::WriteFile(dir + "/cut.cdl", bytes);
    const RunResult cut = RunProgram({"info", "--json", dir + "/cut.cdl"});
    EXPECT_EQ(cut.exitCode, 4);
    EXPECT_NE(cut.out.find("\"missingBytes\": 80"), std::string::npos) << cut.out;
    EXPECT_NE(cut.out.find("\"error\": \""), std::string::npos) << cut.out;
    EXPECT_NE(cut.err.find("truncated frame data: 80 bytes are missing"), std::string::npos) << cut.err;
}

TEST(Version, NamesTheProgramAndItsVersion)
{
    const RunResult r = RunProgram({"--version"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Equality rather than a search: a script can rely on this one line being the whole output.
    EXPECT_EQ(r.out, std::string("cadrelune ") + CADRELUNE_VERSION + "\n");
}

// Each option's value is named once in the help: no list of choices after a
// name that gives them already, no repeat mark after a name that has one, no
// bare TEXT before a check's range.
TEST(Help, NamesEachValueOnce)
{
    // The commands are listed by hand, here and in the usage test below, so a new one is checked
    // only once it is added.
    for (const char* command : {"open", "save", "info", "new", "frames", "preview", "about", "thumbnail"}) {
        const RunResult r = RunProgram({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        for (const char* twice : {":{", "... ...", "TEXT:"}) {
            EXPECT_EQ(r.out.find(twice), std::string::npos) << command << ": " << twice << "\n" << r.out;
        }
    }
}

// Speeds are the benchmark's to measure and the README's to quote, from a run
// that reproduces them: no help text gives one.
TEST(Help, QuotesNoMeasuredSpeed)
{
    for (const char* command : {"", "open", "save", "info", "new", "frames", "preview", "about", "thumbnail"}) {
        std::vector<std::string> arguments{"--help"};
        if (*command != '\0') {
            arguments.insert(arguments.begin(), command);
        }
        const RunResult r = RunProgram(arguments);
        EXPECT_EQ(r.exitCode, 0) << command;
        for (const char* speed : {"megapixel", "MP/s", "MB/s", "GB/s", "a second per", "per core", "times zlib",
                                  "times faster", "times its time", "times the time"}) {
            EXPECT_EQ(r.out.find(speed), std::string::npos) << command << ": " << speed << "\n" << r.out;
        }
    }
}

// A word where the command goes is named, with the commands there are.
TEST(Usage, AMissingOrUnknownCommandNamesTheCommands)
{
    const std::string commands = "the commands are open, save, info, new, frames, preview, edit, join, about and thumbnail";
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{}, "give a command: " + commands},
        {{"bogus"}, "bogus is not a command: " + commands},
        {{"opne", "a.cdl", "a.png"}, "opne is not a command (did you mean open?): " + commands},
        {{"svae"}, "svae is not a command (did you mean save?): " + commands},
        {{"thumb", "a.cdl"}, "thumb is not a command (did you mean thumbnail?): " + commands},
        {{"help"}, "help is not a command: for help, run cadrelune --help, or cadrelune COMMAND --help for one "
                   "command; " + commands},
        {{"--bogus"}, "--bogus is not an option here; give a command first: " + commands},
    };
    for (const auto& c : cases) {
        const RunResult r = RunProgram(c.arguments);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_EQ(r.err.rfind(c.message + "\n", 0), 0u) << r.err;
    }
}

// A clip and an image given the wrong way round to open: said so, as save
// says it, and nothing written under the clip's name.
TEST(Usage, OpenNamesTheWrongOrderOfClipAndImage)
{
    const std::string dir = FreshDirectory("open-order");
    ASSERT_EQ(RunProgram({"new", dir + "/walk.cdl", "--frames", "2", "--width", "4", "--height", "3", "--separator",
                          "1"}).exitCode, 0);
    ASSERT_EQ(RunProgram({"open", dir + "/walk.cdl", dir + "/walk.png"}).exitCode, 0);
    const RunResult r = RunProgram({"open", dir + "/walk.png", dir + "/walk-orig.cdl"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err, "cadrelune: " + dir + "/walk-orig.cdl: a clip's name where the image to write goes (are the two "
                     "names the wrong way round?); open takes the clip first: open CLIP IMAGE\n");
    EXPECT_EQ(DirectoryEntries(dir).size(), 2u);
}

// The about command says what the plug-in did, not where the host keeps its
// dialog template or which window owned it.
TEST(About, SaysTheBoxWasShownWithoutTheHostsInternals)
{
    const RunResult r = RunProgram({"about"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE((r.out + r.err).find("Version 10.0"), std::string::npos) << r.out << r.err; // the box itself
    EXPECT_NE(r.out.find("about: the plug-in showed its about box\n"), std::string::npos) << r.out;
    EXPECT_EQ((r.out + r.err).find("0x"), std::string::npos) << r.out << r.err;
}

} // namespace
} // namespace cli_tests
