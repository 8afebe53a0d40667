// file-cadrelune in a real GIMP, headless: clips made by the tests' own
// writer, opened, exported, saved and refused through GIMP's procedures.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ostream>
#include <string>
#include <vector>

#include "GimpSession.h"
#include "TargetCases.h"
#include "support/ClipWriter.h"
#include "support/GridClip.h"

namespace {

using namespace gimp_testing;
using testing_support::ClipShape;

constexpr int kGap = 10; // gap band between grid columns, in pixels

struct Layout {
    const char* name;
    ClipShape clip;
    int gridColumns; // as the grid rule gives for this clip
    int gridRows;
};

void PrintTo(const Layout& l, std::ostream* out) { *out << l.name; }

// The grid fields as a save writes them, so that a saved clip can equal the
// original byte for byte.
ClipShape MakeClip(int32_t frames, int16_t width, int16_t height, int16_t separators, int16_t gridRows,
                  int16_t gridColumns)
{
    return testing_support::AsSaved({testing_support::Clip(frames, width, height, separators), gridRows, gridColumns});
}

// One column of four frames; and five frames of 10,000-row blocks, of which
// three fit in the 30,000 rows of a column, so two columns with an empty
// last cell.
const Layout kOneColumn{"one column", MakeClip(4, 5, 3, 2, 4, 1), 1, 4};
const Layout kTwoColumns{"two columns, empty cell", MakeClip(5, 12, 9990, 10, 3, 2), 2, 3};

int BlockRows(const ClipShape& clip) { return clip.frameHeight + clip.separatorRows; }
int Columns(const Layout& l) { return l.gridColumns * l.clip.frameWidth + (l.gridColumns - 1) * kGap; }
int Rows(const Layout& l) { return l.gridRows * BlockRows(l.clip); }

bool Exists(const GimpSession& gimp, const std::string& name)
{
    const auto files = gimp.Files();
    return std::find(files.begin(), files.end(), name) != files.end();
}

std::string Load(const std::string& path)
{
    return "(car (gimp-file-load RUN-NONINTERACTIVE " + Quoted(path) + " " + Quoted(path) + "))";
}

// Opens `in`, applies `change` to `image` and saves the active drawable to `out`.
std::string OpenChangeSave(const std::string& in, const std::string& change, const std::string& out)
{
    return "(let* ((image " + Load(in) + ")) " + change +
           " (gimp-file-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-drawable image)) " + Quoted(out) +
           " " + Quoted(out) + "))";
}

// GIMP's message when the image no longer fits its clip: the plug-in's
// notice, with the noun it lacks, and the way back.
constexpr const char* kNotice = "This image is no longer a valid Cadrelune clip (its size, depth or number of "
                                "channels has been altered since it was opened), so it cannot be saved as one.";
constexpr const char* kUndoHint = "\nUndo the change (Edit > Undo), then overwrite or export the clip again.";

class GimpPluginTest : public testing::TestWithParam<Layout> {};

// The exported PNG holds the grid cell for cell, separator rows, gap bands
// and empty cells included, and the grid spacing is the frame pitch: a
// direction with a single cell takes the image's extent.
TEST_P(GimpPluginTest, OpensTheGridThatTheLayoutImplies)
{
    const Layout& l = GetParam();
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), l.clip);
    const std::string png = gimp.Path("clip.png");
    const std::string log = gimp.Run({
        "(let* ((image " + Load(gimp.Path("clip.cdl")) + ") (drawable (car (gimp-image-get-active-drawable image)))"
        " (spacing (gimp-image-grid-get-spacing image)))"
        " (file-png-save2 RUN-NONINTERACTIVE image drawable " + Quoted(png) + " " + Quoted(png) +
        " 0 9 0 0 0 0 0 0 1)"
        " (gimp-message (string-append \"grid spacing \" (number->string (car spacing)) \" x \""
        " (number->string (cadr spacing)))))",
    });

    const int horizontal = l.gridColumns > 1 ? l.clip.frameWidth + kGap : Columns(l);
    const int vertical = l.gridRows > 1 ? BlockRows(l.clip) : Rows(l);
    EXPECT_NE(log.find("grid spacing " + std::to_string(horizontal) + ".0 x " + std::to_string(vertical) + ".0"),
              std::string::npos)
        << log;

    const Png image = DecodePng(png);
    ASSERT_EQ(image.width, static_cast<uint32_t>(Columns(l))) << log;
    ASSERT_EQ(image.height, static_cast<uint32_t>(Rows(l)));
    int64_t wrong = 0;
    std::string first;
    for (int y = 0; y < Rows(l); ++y) {
        for (int x = 0; x < Columns(l); ++x) {
            for (int c = 0; c < 4; ++c) {
                const uint8_t got = image.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + c];
                if (got != testing_support::GridPixelByte(l.clip, l.gridColumns, x, y, c) && wrong++ == 0) {
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "first wrong byte at " << first;
}

// Opened through the trailer's signature alone (no extension) and saved
// again: the same bytes, reserved fields and spare bytes included, and no
// temporary file left beside the target.
TEST_P(GimpPluginTest, SavesTheClipBackByteForByte)
{
    const Layout& l = GetParam();
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip-data"), l.clip);
    const std::string log = gimp.Run({OpenChangeSave(gimp.Path("clip-data"), "", gimp.Path("saved.cdl"))});

    ASSERT_TRUE(Exists(gimp, "saved.cdl")) << log;
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("saved.cdl")), testing_support::ClipBytes(l.clip));
    EXPECT_EQ(gimp.Files().size(), 2u);
}

// A clip whose tail takes the file past 2^31 - 1 bytes (30 frames of
// 17895 x 1000, sparse here; its frame blocks stay within 2 GiB) opens and
// saves back the same: the plug-in process reaches the trailer through 64-bit
// offsets. Blocks of 72 MB rather than one of 2 GB, so that the plug-in's
// buffer also fits beside GIMP's libraries and a sanitizer's shadow memory.
TEST(GimpPluginLargeClip, AClipPast2GiBOpensAndSavesBackTheSame)
{
    GimpSession gimp;
    const ClipShape shape = MakeClip(30, 17895, 1000, 0, 30, 1);
    testing_support::WriteSparseClip(gimp.Path("large.cdl"), shape, {});
    struct stat file {};
    ASSERT_EQ(stat(gimp.Path("large.cdl").c_str(), &file), 0);
    ASSERT_GT(file.st_size, INT32_MAX);
    const std::string log = gimp.Run({OpenChangeSave(gimp.Path("large.cdl"), "", gimp.Path("saved.cdl"))});
    ASSERT_TRUE(Exists(gimp, "saved.cdl")) << log;
    EXPECT_EQ(std::system(("cmp " + gimp.Path("large.cdl") + " " + gimp.Path("saved.cdl")).c_str()), 0) << log;
    EXPECT_EQ(gimp.Files().size(), 2u) << log;
    std::remove(gimp.Path("large.cdl").c_str());
    std::remove(gimp.Path("saved.cdl").c_str());
}

// The clip's record travels in the XCF: a later GIMP session that opens the
// XCF saves the same clip.
TEST_P(GimpPluginTest, SavesTheClipBackFromAnXcf)
{
    const Layout& l = GetParam();
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), l.clip);
    const std::string xcf = gimp.Path("clip.xcf");
    std::string log = gimp.Run({"(let* ((image " + Load(gimp.Path("clip.cdl")) +
                                ")) (gimp-xcf-save 0 image (car (gimp-image-get-active-drawable image)) " +
                                Quoted(xcf) + " " + Quoted(xcf) + "))"});
    ASSERT_TRUE(Exists(gimp, "clip.xcf")) << log;
    log = gimp.Run({OpenChangeSave(xcf, "", gimp.Path("again.cdl"))});

    ASSERT_TRUE(Exists(gimp, "again.cdl")) << log;
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("again.cdl")), testing_support::ClipBytes(l.clip));
}

// File > Export runs the save in an interactive or last-values mode: the clip
// then holds what the user sees, a drawn layer merged over the clip's, and
// GIMP's export copy is gone afterwards. A script's non-interactive call saves
// the drawable it names, here the clip's own layer, unchanged.
TEST(GimpPluginExport, ExportsTheVisibleLayersMerged)
{
    const ClipShape& clip = kOneColumn.clip;
    GimpSession gimp;
    const std::string path = gimp.Path("clip.cdl");
    const std::string base = gimp.Path("base.cdl");
    testing_support::WriteClip(path, clip);
    struct {
        int x, y, width, height;
    } const drawn{1, 1, 3, 6}; // across frame 0's separator rows into frame 1
    const std::string log = gimp.Run({
        "(let* ((image " + Load(path) + ") (base (car (gimp-image-get-active-drawable image)))"
        " (layer (car (gimp-layer-new image " + std::to_string(Columns(kOneColumn)) + " " +
            std::to_string(Rows(kOneColumn)) + " RGBA-IMAGE \"drawn\" 100 LAYER-MODE-NORMAL))))"
        " (gimp-image-insert-layer image layer 0 -1)"
        " (gimp-context-set-foreground '(255 0 0))"
        " (gimp-image-select-rectangle image CHANNEL-OP-REPLACE " + std::to_string(drawn.x) + " " +
            std::to_string(drawn.y) + " " + std::to_string(drawn.width) + " " + std::to_string(drawn.height) + ")"
        " (gimp-drawable-edit-fill layer FILL-FOREGROUND)"
        " (gimp-selection-none image)"
        " (gimp-file-save RUN-WITH-LAST-VALS image layer " + Quoted(path) + " " + Quoted(path) + ")"
        " (gimp-file-save RUN-NONINTERACTIVE image base " + Quoted(base) + " " + Quoted(base) + ")"
        " (gimp-message (string-append \"images open: \" (number->string (car (gimp-image-list))))))",
    });

    std::vector<uint8_t> expected = testing_support::ClipBytes(clip);
    const int blockRows = BlockRows(clip);
    for (int y = drawn.y; y < drawn.y + drawn.height; ++y) {
        for (int x = drawn.x; x < drawn.x + drawn.width; ++x) {
            const int64_t at = (y / blockRows) * testing_support::BlockBytes(clip) +
                               (int64_t{y % blockRows} * clip.frameWidth + x) * 4;
            const uint8_t red[4] = {255, 0, 0, 255};
            std::copy(red, red + 4, expected.begin() + at);
        }
    }
    EXPECT_EQ(testing_support::ReadFile(path), expected) << log;
    EXPECT_EQ(testing_support::ReadFile(base), testing_support::ClipBytes(clip)) << log;
    EXPECT_NE(log.find("images open: 1"), std::string::npos) << log;
    EXPECT_EQ(gimp.Files().size(), 2u) << log;
}

INSTANTIATE_TEST_SUITE_P(Layouts, GimpPluginTest, testing::Values(kOneColumn, kTwoColumns),
                         [](const testing::TestParamInfo<Layout>& info) {
                             return info.index == 0 ? std::string("OneColumn") : std::string("TwoColumns");
                         });

// A changed geometry, described truthfully, is refused with the notice's
// text; nothing is written and a file already at the target keeps its bytes.
TEST(GimpPluginRefusal, RefusesAChangedImageAndKeepsTheTarget)
{
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), kOneColumn.clip);
    const std::vector<uint8_t> existing{'k', 'e', 'e', 'p'};
    testing_support::WriteFile(gimp.Path("existing.cdl"), existing);
    const std::string in = gimp.Path("clip.cdl");
    const struct {
        const char* target;
        const char* change;
    } changes[] = {
        {"existing.cdl", "(gimp-image-scale image 10 40)"},
        {"no-alpha.cdl", "(gimp-image-flatten image)"},
        {"deeper.cdl", "(gimp-image-convert-precision image PRECISION-U16-GAMMA)"},
    };
    std::vector<std::string> commands;
    for (const auto& change : changes) {
        commands.push_back(OpenChangeSave(in, change.change, gimp.Path(change.target)));
    }
    const std::string log = gimp.Run(commands);

    for (const auto& change : changes) {
        const std::string message = "Could not save '" + gimp.Path(change.target) + "' as a Cadrelune clip: ";
        EXPECT_NE(log.find(message + kNotice), std::string::npos) << change.change << "\n" << log;
    }
    // The flattened image is told how to get its alpha channel back, the
    // others to undo the change; either way after File > Overwrite as well as
    // after an export.
    EXPECT_NE(log.find(std::string(kNotice) + "\nThe image has no alpha channel (it was flattened): add it back with "
                                              "Layer > Transparency > Add Alpha Channel, then overwrite or export "
                                              "the clip again."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("' as a Cadrelune clip: " + std::string(kNotice) + kUndoHint), std::string::npos) << log;
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("existing.cdl")), existing);
    EXPECT_EQ(gimp.Files().size(), 2u) << log;
}

// The target as the command-line host treats it: a replaced clip keeps its
// mode, a link is followed and stays, a FIFO and a write-protected clip are
// refused with the cause and keep what they were.
TEST(GimpPluginTargets, KeepsModesFollowsLinksAndRefusesWhatItMustNotReplace)
{
    GimpSession gimp;
    const std::string clip = gimp.Path("clip.cdl");
    testing_support::WriteClip(clip, kOneColumn.clip);
    std::vector<std::string> commands;
    for (const std::string& target : MakeTargets(gimp)) {
        commands.push_back(OpenChangeSave(clip, "", target));
    }
    const std::string log = gimp.Run(commands);

    ExpectTargetsTreated(gimp, kOneColumn.clip, log, "it is a FIFO, not a regular file");
}

// A full disk (a small tmpfs, mounted as root) is named as such, and the
// clip that was there keeps its bytes.
TEST(GimpPluginTargets, SaysWhenTheDiskIsFull)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    GimpSession gimp;
    const std::string clip = gimp.Path("clip.cdl");
    testing_support::WriteClip(clip, kTwoColumns.clip); // 2.4 MB of frames
    const std::string small = gimp.Path("small");
    mkdir(small.c_str(), 0755);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "this machine refuses to mount a tmpfs";
    }
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    testing_support::WriteFile(small + "/old.cdl", old);
    const std::string log = gimp.Run({OpenChangeSave(clip, "", small + "/old.cdl")});
    const std::vector<uint8_t> after = testing_support::ReadFile(small + "/old.cdl");
    const std::vector<std::string> entries = [&small] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(small)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }();
    umount(small.c_str());

    EXPECT_NE(log.find("the disk is full (error -34); the file is unchanged"), std::string::npos) << log;
    EXPECT_EQ(after, old);
    EXPECT_EQ(entries, std::vector<std::string>{"old.cdl"});
}

// A file that is not a clip does not open, nor does a clip too short for the
// frames its trailer announces (here a trailer alone, of one frame of 2 GB:
// refused at once, before the plug-in makes its buffer), and an image that
// never was one cannot be saved as one; each with a message that says so.
TEST(GimpPluginRefusal, RefusesWhatIsNotAClip)
{
    GimpSession gimp;
    testing_support::WriteFile(gimp.Path("notes.cdl"), std::vector<uint8_t>(200, 'x'));
    testing_support::WriteFile(gimp.Path("short.cdl"),
                               testing_support::TrailerFileBytes(testing_support::Clip(1, 17895, 30000, 0)));
    // A FIFO without a writer would hold the open for ever. (GIMP's own
    // gimp-file-load would wait on it before the plug-in, looking for magic.)
    ASSERT_EQ(mkfifo(gimp.Path("pipe.cdl").c_str(), 0644), 0);
    const std::string pipe = Quoted(gimp.Path("pipe.cdl"));
    for (const char* picture : {"PNG32:grid.png", "grid.gif"}) {
        ASSERT_EQ(std::system(("cd " + gimp.Path("") + " && convert -size 8x8 xc:red " + picture).c_str()), 0);
    }
    const std::string log = gimp.Run({
        Load(gimp.Path("notes.cdl")),
        Load(gimp.Path("short.cdl")),
        "(file-cadrelune-load RUN-NONINTERACTIVE " + pipe + " " + pipe + ")",
        "(file-cadrelune-load-thumb " + pipe + " 16)",
        "(file-cadrelune-info " + pipe + ")",
        "(let* ((image (car (gimp-image-new 8 8 RGB)))"
        " (layer (car (gimp-layer-new image 8 8 RGBA-IMAGE \"l\" 100 LAYER-MODE-NORMAL))))"
        " (gimp-image-insert-layer image layer 0 0)"
        " (gimp-file-save RUN-NONINTERACTIVE image layer " + Quoted(gimp.Path("new.cdl")) + " " +
            Quoted(gimp.Path("new.cdl")) + "))",
        // A picture that cadrelune open wrote, whose record GIMP's PNG import
        // drops, and a GIF, which never had one.
        OpenChangeSave(gimp.Path("grid.png"), "", gimp.Path("from-png.cdl")),
        OpenChangeSave(gimp.Path("grid.gif"), "", gimp.Path("from-gif.cdl")),
    });
    const auto refusalOf = [&](const char* target) {
        const std::string start = "Could not save '" + gimp.Path(target) + "' as a Cadrelune clip: ";
        const size_t at = log.find(start);
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    };

    EXPECT_NE(log.find("Could not open '" + gimp.Path("notes.cdl") + "' as a Cadrelune clip: not a Cadrelune file: "
                       "its last 36 bytes do not start with the trailer's signature"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Could not open '" + gimp.Path("short.cdl") + "' as a Cadrelune clip: truncated frame data: "
                       "2147400000 bytes are missing"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Could not open '" + gimp.Path("pipe.cdl") + "' as a Cadrelune clip: not a regular file"),
              std::string::npos)
        << log;
    const std::string none = "the image carries no Cadrelune clip record (it was not opened from a Cadrelune clip), "
                             "so it cannot be saved as one";
    for (const char* target : {"new.cdl", "from-gif.cdl"}) {
        EXPECT_NE(refusalOf(target).find(none + ": open a clip (.cdl) to edit it, or make a new clip with cadrelune "
                                                "new"),
                  std::string::npos)
            << target << "\n" << log;
        EXPECT_EQ(refusalOf(target).find("PNG"), std::string::npos) << target << "\n" << log;
    }
    EXPECT_NE(refusalOf("from-png.cdl").find(none + "; GIMP drops the record of a PNG that cadrelune open wrote: "
                                                     "open the clip itself, or export a PNG and give it to "
                                                     "cadrelune save with --like ORIGINAL.cdl"),
              std::string::npos)
        << log;
    EXPECT_EQ(gimp.Files().size(), 5u) << log;
}

// Every procedure that reads a clip opens it through the hosts' one input
// open and checks it with the hosts' clip checks, as the program's commands
// do: a FIFO without a writer, a folder, a device and a dangling link are
// refused at once, and a file that is not a clip is refused before the
// plug-in by the previews and the info too, each in the program's words.
TEST(GimpPluginRefusal, EveryReaderRefusesInTheProgramsWords)
{
    GimpSession gimp;
    ASSERT_EQ(mkfifo(gimp.Path("fifo.cdl").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(gimp.Path("folder.cdl").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/zero", gimp.Path("device.cdl").c_str()), 0);
    ASSERT_EQ(symlink(gimp.Path("nothing-here").c_str(), gimp.Path("dangling.cdl").c_str()), 0);
    testing_support::WriteFile(gimp.Path("notes.cdl"), std::vector<uint8_t>(200, 'x'));
    const struct {
        const char* file;
        const char* cause;
    } inputs[] = {
        {"fifo.cdl", "not a regular file"},
        {"folder.cdl", "not a regular file"},
        {"device.cdl", "not a regular file"},
        {"dangling.cdl", "No such file or directory"},
        {"notes.cdl", "not a Cadrelune file: its last 36 bytes do not start with the trailer's signature \"Trov\""},
    };
    // Each procedure, with @ for the file, and the start of its message.
    const struct {
        const char* call;
        const char* message;
    } readers[] = {
        {"(file-cadrelune-load RUN-NONINTERACTIVE @ @)", "Could not open '@' as a Cadrelune clip: "},
        {"(file-cadrelune-frames-load RUN-NONINTERACTIVE @ @)", "Could not open '@' as Cadrelune frames: "},
        {"(file-cadrelune-load-thumb @ 16)", "Could not preview '@' as a Cadrelune clip: "},
        {"(file-cadrelune-frames-load-thumb @ 16)", "Could not preview '@' as a Cadrelune clip: "},
        {"(file-cadrelune-info @)", "Could not read '@' as a Cadrelune clip: "},
    };
    const auto put = [](std::string text, const std::string& file) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + file.size())) {
            text.replace(at, 1, file);
        }
        return text;
    };
    std::vector<std::string> commands;
    for (const auto& reader : readers) {
        for (const auto& input : inputs) {
            commands.push_back(put(reader.call, Quoted(gimp.Path(input.file))));
        }
    }
    const std::string log = gimp.Run(commands);

    for (const auto& reader : readers) {
        for (const auto& input : inputs) {
            const std::string expected = put(reader.message, gimp.Path(input.file)) + input.cause;
            EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n--- got:\n" << log;
        }
    }
}

// Paint on a grey band and in the empty cell is not kept: the clip is saved
// with its frames unchanged, and GIMP's message says how many pixels were
// dropped and where the first of each kind lies.
TEST(GimpPluginSave, SaysWhatTheClipCannotKeep)
{
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), kTwoColumns.clip);
    const std::string paint =
        "(gimp-context-set-foreground '(255 0 0))"
        " (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 12 3 10 5)"
        " (gimp-image-select-rectangle image CHANNEL-OP-ADD 22 25000 4 4)"
        " (gimp-drawable-edit-fill (car (gimp-image-get-active-drawable image)) FILL-FOREGROUND)"
        " (gimp-selection-none image)";
    const std::string log = gimp.Run({OpenChangeSave(gimp.Path("clip.cdl"), paint, gimp.Path("saved.cdl"))});

    ASSERT_TRUE(Exists(gimp, "saved.cdl")) << log;
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("saved.cdl")), testing_support::ClipBytes(kTwoColumns.clip));
    EXPECT_NE(log.find("Saved '" + gimp.Path("saved.cdl") +
                       "', but 66 pixels lie outside the frames and are not kept in the clip: 50 in the grey bands "
                       "between grid columns (the first at x 12, y 3: the band left of grid column 1, grid row 0) "
                       "and 16 in the empty cells after the last frame (the first at x 22, y 25000: cell 5, grid "
                       "row 2, grid column 1)."),
              std::string::npos)
        << log;
}

// The about procedure shows the about box's texts as the support library
// renders them.
TEST(GimpPluginAbout, ShowsTheAboutBoxTexts)
{
    GimpSession gimp;
    const std::string log = gimp.Run({"(plug-in-cadrelune-about RUN-NONINTERACTIVE)"});

    for (const char* text : {"About Cadrelune", "Version 10.0", "A plug-in image format module that reads"}) {
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    }
}

} // namespace
