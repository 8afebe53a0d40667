// file-cadrelune in a real GIMP 3 (gimp-console-3.0 in the Debian 13 tree),
// headless: clips made by the tests' own writer opened as the grid and as
// frames, exported back, edited, previewed, described and refused through
// GIMP 3's procedures. Expected pixels and bytes come from the file layout
// (tests/support), never from the plug-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gimp/GimpSession.h"
#include "gimp/TargetCases.h"
#include "support/ClipWriter.h"
#include "support/GridClip.h"

namespace {

using namespace gimp_testing;
using testing_support::ClipShape;
using testing_support::GridClip;

// --- GIMP 3's Script-Fu forms ------------------------------------------------
// Procedures answer lists; a plug-in's own procedures take named arguments;
// an export names no drawable (-1: default export options); a command that
// is meant to fail is caught, so that the batch goes on.

std::string Load(const std::string& path) { return "(car (gimp-file-load RUN-NONINTERACTIVE " + Quoted(path) + "))"; }

std::string LoadFrames(const std::string& path)
{
    return "(car (file-cadrelune-frames-load #:run-mode RUN-NONINTERACTIVE #:file " + Quoted(path) + "))";
}

std::string Export(const std::string& image, const std::string& path)
{
    return "(gimp-file-save RUN-NONINTERACTIVE " + image + " " + Quoted(path) + " -1)";
}

// A PNG of every byte, the colour of wholly transparent pixels kept.
std::string ExportPng(const std::string& image, const std::string& path)
{
    return "(file-png-export #:run-mode RUN-NONINTERACTIVE #:image " + image + " #:file " + Quoted(path) +
           " #:options -1 #:save-transparent TRUE)";
}

std::string Caught(const std::string& command) { return "(catch #f " + command + ")"; }

// Opens `in` with `open`, applies `change` (with `image` and `layers`, the
// layers top first, bound) and exports to `out`, caught.
std::string OpenChangeExport(const std::string& open, const std::string& change, const std::string& out)
{
    return Caught("(let* ((image " + open + ") (layers (car (gimp-image-get-layers image)))) " + change + " " +
                  Export("image", out) + ")");
}

// A message of numbers after a label, read back with NumbersAfter.
std::string Numbers(const std::string& label, const std::vector<std::string>& values)
{
    std::string text = "(gimp-message (string-append \"" + label + "\"";
    for (const std::string& v : values) {
        text += " \" \" (number->string " + v + ")";
    }
    return text + "))";
}

std::string NumbersAfter(const std::string& log, const std::string& label)
{
    const std::string marker = "script-fu-Warning: " + label;
    const size_t at = log.find(marker);
    if (at == std::string::npos) {
        return "";
    }
    const size_t from = at + marker.size();
    return log.substr(from, log.find('\n', from) - from);
}

// Exports one layer alone, as a PNG of its own pixels: a new image holding a
// copy of it, so that nothing is composited.
std::string LayerPng(const std::string& layer, int width, int height, const std::string& png)
{
    return "(let* ((copy (car (gimp-image-new " + std::to_string(width) + " " + std::to_string(height) +
           " RGB))) (l (car (gimp-layer-new-from-drawable " + layer + " copy))))"
           " (gimp-image-insert-layer copy l 0 0) " +
           ExportPng("copy", png) + " (gimp-image-delete copy))";
}

bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

bool Exists(const GimpSession& gimp, const std::string& name)
{
    const auto files = gimp.Files();
    return std::find(files.begin(), files.end(), name) != files.end();
}

// --- Clips ---------------------------------------------------------------------

struct Layout {
    const char* name;
    GridClip clip; // with the grid the layout implies, worked out by hand
};

void PrintTo(const Layout& l, std::ostream* out) { *out << l.name; }

GridClip Saved(int32_t frames, int16_t width, int16_t height, int16_t separators, int32_t gridRows,
               int32_t gridColumns)
{
    const GridClip grid{testing_support::Clip(frames, width, height, separators), gridRows, gridColumns};
    return {testing_support::AsSaved(grid), gridRows, gridColumns};
}

// One column of four frames; five frames of 10,000-row blocks, three to a
// column of 30,000 rows, so two columns with an empty last cell; and frames
// without separator rows.
const Layout kOneColumn{"one column", Saved(4, 5, 3, 2, 4, 1)};
const Layout kTwoColumns{"two columns, empty cell", Saved(5, 12, 9990, 10, 3, 2)};
const Layout kNoSeparators{"no separator rows", Saved(3, 4, 2, 0, 3, 1)};

std::string LayerName(int32_t frame) { return "Frame " + std::to_string(frame) + " (100ms) (replace)"; }

// Bytes of a decoded PNG that differ from what `expected(x, y, channel)` says.
template <typename Expected>
int64_t WrongBytes(const Png& png, Expected expected)
{
    int64_t wrong = 0;
    for (uint32_t y = 0; y < png.height; ++y) {
        for (uint32_t x = 0; x < png.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                wrong += png.rgba[(static_cast<size_t>(y) * png.width + x) * 4 + c] !=
                         expected(static_cast<int32_t>(x), static_cast<int32_t>(y), c);
            }
        }
    }
    return wrong;
}

// GIMP's message when the image no longer fits its clip: the plug-in's
// notice, with the noun it lacks, and the way back.
constexpr const char* kNotice = "This image is no longer a valid Cadrelune clip (its size, depth or number of "
                                "channels has been altered since it was opened), so it cannot be saved as one.";
constexpr const char* kUndoHint = "\nUndo the change (Edit > Undo), then overwrite or export the clip again.";

class Gimp3Layouts : public testing::TestWithParam<Layout> {};

// As the grid (a .cdl's default open): one RGBA layer of the whole grid, cell
// for cell, separator rows, gap bands and empty cells included; the grid
// spacing is the frame pitch, or the image's extent in a direction of one
// cell.
TEST_P(Gimp3Layouts, OpensTheGrid)
{
    const GridClip& clip = GetParam().clip;
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), clip.shape);
    const std::string log = gimp.Run({
        "(let* ((image " + Load(gimp.Path("clip.cdl")) + ") (layers (car (gimp-image-get-layers image)))"
        " (spacing (gimp-image-grid-get-spacing image))) " +
            Numbers("grid", {"(car (gimp-image-get-width image))", "(car (gimp-image-get-height image))",
                             "(vector-length layers)", "(car spacing)", "(cadr spacing)"}) +
            " " + ExportPng("image", gimp.Path("grid.png")) + ")",
    });

    const int32_t horizontal = clip.gridColumns > 1 ? clip.Pitch() : clip.DocumentColumns();
    const int32_t vertical = clip.gridRows > 1 ? clip.BlockHeight() : clip.DocumentRows();
    EXPECT_EQ(NumbersAfter(log, "grid"), " " + std::to_string(clip.DocumentColumns()) + " " +
                                             std::to_string(clip.DocumentRows()) + " 1 " +
                                             std::to_string(horizontal) + ".0 " + std::to_string(vertical) + ".0")
        << log;
    const Png png = DecodePng(gimp.Path("grid.png"));
    ASSERT_EQ(png.width, static_cast<uint32_t>(clip.DocumentColumns())) << log;
    ASSERT_EQ(png.height, static_cast<uint32_t>(clip.DocumentRows()));
    EXPECT_EQ(WrongBytes(png,
                         [&](int32_t x, int32_t y, int c) {
                             return testing_support::GridPixelByte(clip.shape, clip.gridColumns, x, y, c);
                         }),
              0);
}

// As frames, by the procedure's name: an image of one frame's size, one
// layer per frame, the first at the bottom, named with the playback tags,
// each holding its frame's picture rows.
TEST_P(Gimp3Layouts, OpensTheFrames)
{
    const ClipShape& clip = GetParam().clip.shape;
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), clip);
    std::string layers;
    for (int32_t i = 0; i < clip.frameCount; ++i) {
        const std::string layer = "(vector-ref layers " + std::to_string(i) + ")";
        layers += " (gimp-message (string-append \"layer " + std::to_string(i) +
                  ": \" (car (gimp-item-get-name " + layer + "))))" +
                  LayerPng(layer, clip.frameWidth, clip.frameHeight, gimp.Path("layer-" + std::to_string(i) + ".png"));
    }
    const std::string log = gimp.Run({
        "(let* ((image " + LoadFrames(gimp.Path("clip.cdl")) + ") (layers (car (gimp-image-get-layers image)))) " +
            Numbers("frames", {"(car (gimp-image-get-width image))", "(car (gimp-image-get-height image))",
                               "(vector-length layers)"}) +
            layers + ")",
    });

    EXPECT_EQ(NumbersAfter(log, "frames"), " " + std::to_string(clip.frameWidth) + " " +
                                               std::to_string(clip.frameHeight) + " " +
                                               std::to_string(clip.frameCount))
        << log;
    for (int32_t i = 0; i < clip.frameCount; ++i) {
        const int32_t frame = clip.frameCount - 1 - i; // GIMP lists the top layer first
        EXPECT_TRUE(Has(log, "layer " + std::to_string(i) + ": " + LayerName(frame))) << log;
        const Png png = DecodePng(gimp.Path("layer-" + std::to_string(i) + ".png"));
        ASSERT_EQ(png.width, static_cast<uint32_t>(clip.frameWidth)) << "layer " << i << "\n" << log;
        ASSERT_EQ(png.height, static_cast<uint32_t>(clip.frameHeight));
        EXPECT_EQ(WrongBytes(png,
                             [&](int32_t x, int32_t y, int c) {
                                 return testing_support::FramePixelByte(frame, y, x, c);
                             }),
                  0)
            << "frame " << frame;
    }
}

// Exported straight back from the grid (opened through the trailer's
// signature alone, without an extension) and from the frames, and from an
// XCF of each in a later session: the same bytes, reserved fields, separator
// rows and spare bytes included, and no temporary file beside the targets.
TEST_P(Gimp3Layouts, ExportsBackByteForByte)
{
    const ClipShape& clip = GetParam().clip.shape;
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip-data"), clip);
    const std::string in = gimp.Path("clip-data");
    std::string log = gimp.Run({
        OpenChangeExport(Load(in), "", gimp.Path("grid.cdl")),
        OpenChangeExport(LoadFrames(in), "", gimp.Path("frames.cdl")),
        OpenChangeExport(Load(in), "", gimp.Path("grid.xcf")),
        OpenChangeExport(LoadFrames(in), "", gimp.Path("frames.xcf")),
    });
    log += gimp.Run({
        OpenChangeExport(Load(gimp.Path("grid.xcf")), "", gimp.Path("grid-xcf.cdl")),
        OpenChangeExport(Load(gimp.Path("frames.xcf")), "", gimp.Path("frames-xcf.cdl")),
    });

    const std::vector<uint8_t> original = testing_support::ClipBytes(clip);
    for (const char* name : {"grid.cdl", "frames.cdl", "grid-xcf.cdl", "frames-xcf.cdl"}) {
        EXPECT_EQ(testing_support::ReadFile(gimp.Path(name)), original) << name << "\n" << log;
    }
    EXPECT_EQ(gimp.Files().size(), 7u) << log;
}

std::string TestName(const testing::TestParamInfo<Layout>& info)
{
    static const char* const names[] = {"OneColumn", "TwoColumns", "NoSeparators"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Layouts, Gimp3Layouts, testing::Values(kOneColumn, kTwoColumns, kNoSeparators), TestName);

// The export has GIMP merge the visible layers: a layer drawn over the grid
// (a red rectangle across frame 0's separator rows into frame 1) is in the
// clip, and GIMP's merged copy is gone afterwards.
TEST(Gimp3Export, MergesTheVisibleLayers)
{
    const GridClip& grid = kOneColumn.clip;
    const ClipShape& clip = grid.shape;
    GimpSession gimp;
    const std::string path = gimp.Path("clip.cdl");
    testing_support::WriteClip(path, clip);
    struct {
        int x, y, width, height;
    } const drawn{1, 1, 3, 6};
    const std::string log = gimp.Run({
        "(let* ((image " + Load(path) + ") (layer (car (gimp-layer-new image \"drawn\" " +
            std::to_string(grid.DocumentColumns()) + " " + std::to_string(grid.DocumentRows()) +
            " RGBA-IMAGE 100 LAYER-MODE-NORMAL))))"
            " (gimp-image-insert-layer image layer 0 -1)"
            " (gimp-context-set-foreground '(255 0 0))"
            " (gimp-image-select-rectangle image CHANNEL-OP-REPLACE " +
            std::to_string(drawn.x) + " " + std::to_string(drawn.y) + " " + std::to_string(drawn.width) + " " +
            std::to_string(drawn.height) +
            ")"
            " (gimp-drawable-edit-fill layer FILL-FOREGROUND)"
            " (gimp-selection-none image) " +
            Export("image", path) + Numbers("images", {"(vector-length (car (gimp-get-images)))"}) + ")",
    });

    std::vector<uint8_t> expected = testing_support::ClipBytes(clip);
    for (int y = drawn.y; y < drawn.y + drawn.height; ++y) {
        for (int x = drawn.x; x < drawn.x + drawn.width; ++x) {
            const int64_t at = (y / grid.BlockHeight()) * testing_support::BlockBytes(clip) +
                               (int64_t{y % grid.BlockHeight()} * clip.frameWidth + x) * 4;
            const uint8_t red[4] = {255, 0, 0, 255};
            std::copy(red, red + 4, expected.begin() + at);
        }
    }
    EXPECT_EQ(testing_support::ReadFile(path), expected) << log;
    EXPECT_EQ(NumbersAfter(log, "images"), " 1") << log;
    EXPECT_EQ(gimp.Files().size(), 1u) << log;
}

// A pixel changed in one layer of the frames changes those four bytes of that
// frame's block and nothing else.
TEST(Gimp3Export, AnEditedFrameChangesOnlyItsBytes)
{
    const ClipShape& clip = kOneColumn.clip.shape;
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), clip);
    const int32_t frame = 2;
    const int32_t x = 3;
    const int32_t y = 1;
    const std::string layer = "(vector-ref layers " + std::to_string(clip.frameCount - 1 - frame) + ")";
    const std::string log = gimp.Run({OpenChangeExport(
        LoadFrames(gimp.Path("clip.cdl")),
        "(gimp-drawable-set-pixel " + layer + " " + std::to_string(x) + " " + std::to_string(y) + " '(1 2 3 4))",
        gimp.Path("edited.cdl"))});

    std::vector<uint8_t> expected = testing_support::ClipBytes(clip);
    const int64_t at = frame * testing_support::BlockBytes(clip) + (int64_t{y} * clip.frameWidth + x) * 4;
    for (int c = 0; c < 4; ++c) {
        expected[static_cast<size_t>(at + c)] = static_cast<uint8_t>(c + 1);
    }
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("edited.cdl")), expected) << log;
}

// The Open dialog's previews read the first frame at most and show it; the
// info answers from the trailer alone, so a clip cut after its first frame
// block (its trailer kept) still describes itself. A cut clip is refused by
// both previews as by both full opens, from its size. A preview answers the
// size, type (RGBA, 1) and layers of the image a full open makes.
TEST(Gimp3Preview, ThePreviewsShowTheFirstFrameAndRefuseACutClipAsTheOpensDo)
{
    // 50 frames of 40 x 30 with 2 separator rows: one grid column of 1600 rows.
    const ClipShape clip = testing_support::Clip(50, 40, 30, 2);
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("whole.cdl"), clip);
    std::vector<uint8_t> cut = testing_support::FrameBlock(clip, 0);
    const std::vector<uint8_t> trailer = testing_support::TrailerFileBytes(clip);
    cut.insert(cut.end(), trailer.begin(), trailer.end());
    testing_support::WriteFile(gimp.Path("cut.cdl"), cut);
    const std::string file = "#:file " + Quoted(gimp.Path("whole.cdl"));
    const std::string cutFile = "#:file " + Quoted(gimp.Path("cut.cdl"));
    const auto preview = [](const std::string& list) {
        return std::vector<std::string>{"(car (gimp-image-get-width (car " + list + ")))",
                                        "(car (gimp-image-get-height (car " + list + ")))", "(list-ref " + list + " 1)",
                                        "(list-ref " + list + " 2)",
                                        "(list-ref " + list + " 3)",
                                        "(list-ref " + list + " 4)"};
    };
    const std::string log = gimp.Run({
        "(let* ((small (file-cadrelune-load-thumb " + file + " #:thumb-size 16))"
        " (whole (file-cadrelune-load-thumb " + file + " #:thumb-size 40))"
        " (frames (file-cadrelune-frames-load-thumb " + file + " #:thumb-size 16))) " +
            Numbers("grid", preview("small")) + Numbers("frames", preview("frames")) + ExportPng("(car whole)", gimp.Path("first.png")) + ")",
        "(let ((info (file-cadrelune-info " + cutFile + "))) " +
            Numbers("info", {"(list-ref info 0)", "(list-ref info 1)", "(list-ref info 2)", "(list-ref info 3)",
                             "(list-ref info 4)", "(list-ref info 5)"}) +
            ")",
        Caught("(file-cadrelune-load-thumb " + cutFile + " #:thumb-size 16)"),
        Caught("(file-cadrelune-frames-load-thumb " + cutFile + " #:thumb-size 16)"),
        Caught(Load(gimp.Path("cut.cdl"))),
        Caught(LoadFrames(gimp.Path("cut.cdl"))),
    });

    EXPECT_EQ(NumbersAfter(log, "grid"), " 16 12 40 1600 1 1") << log;
    EXPECT_EQ(NumbersAfter(log, "frames"), " 16 12 40 30 1 50") << log;
    // Document size, frame size, separator rows, frame count.
    EXPECT_EQ(NumbersAfter(log, "info"), " 40 1600 40 30 2 50") << log;
    // Both previews and both opens refuse the cut clip.
    const std::string refusal = "truncated frame data: 250880 bytes are missing";
    int refused = 0;
    for (size_t at = log.find(refusal); at != std::string::npos; at = log.find(refusal, at + 1)) {
        ++refused;
    }
    EXPECT_GE(refused, 4) << log;
    EXPECT_NE(log.find("Could not preview '" + gimp.Path("cut.cdl") + "' as a Cadrelune clip: " + refusal),
              std::string::npos)
        << log;

    // At its full size the preview is the first frame's picture.
    const Png first = DecodePng(gimp.Path("first.png"));
    ASSERT_EQ(first.width, 40u) << log;
    ASSERT_EQ(first.height, 30u);
    EXPECT_EQ(WrongBytes(first, [](int32_t x, int32_t y, int c) { return testing_support::FramePixelByte(0, y, x, c); }),
              0);
}

// What is not a clip does not open, preview or describe itself, and what is
// no longer its clip does not export; each with the message the GIMP 2.10
// plug-in gives, and a file already at the target keeps its bytes.
TEST(Gimp3Refusal, RefusesWithTheMessagesOfTheGimp2Plugin)
{
    GimpSession gimp;
    const std::string clip = gimp.Path("clip.cdl");
    testing_support::WriteClip(clip, kOneColumn.clip.shape);
    testing_support::WriteFile(gimp.Path("notes.cdl"), std::vector<uint8_t>(200, 'x'));
    // A trailer alone, of one frame of 2 GB: refused before the plug-in
    // makes its buffer.
    testing_support::WriteFile(gimp.Path("short.cdl"),
                               testing_support::TrailerFileBytes(testing_support::Clip(1, 17895, 30000, 0)));
    ASSERT_EQ(mkfifo(gimp.Path("pipe.cdl").c_str(), 0644), 0);
    const std::vector<uint8_t> existing{'k', 'e', 'e', 'p'};
    testing_support::WriteFile(gimp.Path("existing.cdl"), existing);
    const std::string pipe = "#:file " + Quoted(gimp.Path("pipe.cdl"));
    const struct {
        std::string command;
        std::string message;
    } cases[] = {
        {Caught(Load(gimp.Path("notes.cdl"))),
         "Could not open '" + gimp.Path("notes.cdl") +
             "' as a Cadrelune clip: not a Cadrelune file: its last 36 bytes do not start with the trailer's "
             "signature"},
        {Caught(Load(gimp.Path("short.cdl"))),
         "Could not open '" + gimp.Path("short.cdl") +
             "' as a Cadrelune clip: truncated frame data: 2147400000 bytes are missing"},
        {OpenChangeExport(Load(clip), "(gimp-image-scale image 10 40)", gimp.Path("existing.cdl")),
         "Could not save '" + gimp.Path("existing.cdl") + "' as a Cadrelune clip: " + kNotice + kUndoHint},
        {OpenChangeExport(Load(clip), "(gimp-image-flatten image)", gimp.Path("flat.cdl")),
         std::string(kNotice) + "\nThe image has no alpha channel (it was flattened): add it back with Layer > "
                                "Transparency > Add Alpha Channel, then overwrite or export the clip again."},
        {OpenChangeExport(Load(clip), "(gimp-image-convert-precision image PRECISION-U16-NON-LINEAR)",
                          gimp.Path("deeper.cdl")),
         "Could not save '" + gimp.Path("deeper.cdl") + "' as a Cadrelune clip: " + kNotice},
        {OpenChangeExport("(car (gimp-image-new 8 8 RGB))",
                          "(gimp-image-insert-layer image (car (gimp-layer-new image \"l\" 8 8 RGBA-IMAGE 100 "
                          "LAYER-MODE-NORMAL)) 0 0)",
                          gimp.Path("new.cdl")),
         "no Cadrelune clip record (it was not opened from a Cadrelune clip), so it cannot be saved as one"},
        {OpenChangeExport(LoadFrames(clip), "(gimp-layer-resize (vector-ref layers 2) 4 3 0 0)",
                          gimp.Path("resized.cdl")),
         "layer \"Frame 1 (100ms) (replace)\" (frame 1, counted from 0 at the bottom) is 4 x 3 pixels; the clip's "
         "frames are 5 x 3"},
        {OpenChangeExport(LoadFrames(clip), "(gimp-layer-set-offsets (vector-ref layers 0) 1 0)",
                          gimp.Path("moved.cdl")),
         "layer \"Frame 3 (100ms) (replace)\" (frame 3, counted from 0 at the bottom) is moved to (1, 0)"},
    };
    std::vector<std::string> commands;
    for (const auto& c : cases) {
        commands.push_back(c.command);
    }
    const std::string log = gimp.Run(commands);
    // GIMP 3 itself takes no FIFO for a procedure's file, before the plug-in
    // runs (and so before a FIFO without a writer could hold it). A failed
    // call of the plug-in's own procedure is reported only when uncaught,
    // which ends the batch: last.
    const std::string fifoLog = gimp.Run({
        Caught("(file-cadrelune-load-thumb " + pipe + " #:thumb-size 16)"),
        Caught("(file-cadrelune-info " + pipe + ")"),
        "(gimp-message \"went on\")",
        "(file-cadrelune-load #:run-mode RUN-NONINTERACTIVE " + pipe + ")",
    });

    for (const auto& c : cases) {
        EXPECT_TRUE(Has(log, c.message)) << c.command << "\n" << log;
    }
    EXPECT_TRUE(Has(fifoLog, "went on")) << fifoLog;
    EXPECT_TRUE(Has(fifoLog, "Procedure 'file-cadrelune-load' has been called with value '<not transformable to "
                             "string>' for argument 'file'"))
        << fifoLog;
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("existing.cdl")), existing);
    EXPECT_EQ(gimp.Files().size(), 5u) << log;
}

// Paint on a grey band and in the empty cell is not kept: the clip is
// exported with its frames unchanged, and GIMP's message says how many pixels
// were dropped and where the first of each kind lies.
TEST(Gimp3Export, SaysWhatTheClipCannotKeep)
{
    const ClipShape& clip = kTwoColumns.clip.shape;
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), clip);
    const std::string paint = "(gimp-context-set-foreground '(255 0 0))"
                              " (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 12 3 10 5)"
                              " (gimp-image-select-rectangle image CHANNEL-OP-ADD 22 25000 4 4)"
                              " (gimp-drawable-edit-fill (vector-ref layers 0) FILL-FOREGROUND)"
                              " (gimp-selection-none image)";
    const std::string log = gimp.Run({OpenChangeExport(Load(gimp.Path("clip.cdl")), paint, gimp.Path("saved.cdl"))});

    ASSERT_TRUE(Exists(gimp, "saved.cdl")) << log;
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("saved.cdl")), testing_support::ClipBytes(clip));
    EXPECT_TRUE(Has(log, "Saved '" + gimp.Path("saved.cdl") +
                             "', but 66 pixels lie outside the frames and are not kept in the clip: 50 in the grey "
                             "bands between grid columns (the first at x 12, y 3: the band left of grid column 1, "
                             "grid row 0) and 16 in the empty cells after the last frame (the first at x 22, y "
                             "25000: cell 5, grid row 2, grid column 1)."))
        << log;
}

// The target as the GIMP 2.10 plug-in and the command line treat it: a
// replaced clip keeps its mode, a link is followed and stays, a FIFO and a
// write-protected clip are refused and keep what they were.
TEST(Gimp3Targets, KeepsModesFollowsLinksAndRefusesWhatItMustNotReplace)
{
    GimpSession gimp;
    const std::string clip = gimp.Path("clip.cdl");
    testing_support::WriteClip(clip, kOneColumn.clip.shape);
    std::vector<std::string> commands;
    for (const std::string& target : MakeTargets(gimp)) {
        commands.push_back(OpenChangeExport(Load(clip), "", target));
    }
    const std::string log = gimp.Run(commands);

    // GIMP 3 refuses a FIFO as the export's file before the plug-in runs.
    ExpectTargetsTreated(gimp, kOneColumn.clip.shape, log,
                         "Procedure 'file-cadrelune-export' has been called with value '<not transformable to "
                         "string>' for argument 'file'");
}

// A full disk (a small tmpfs, mounted as root) is named as such, and the
// clip that was there keeps its bytes and has no temporary file beside it.
TEST(Gimp3Targets, SaysWhenTheDiskIsFull)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    GimpSession gimp;
    const std::string clip = gimp.Path("clip.cdl");
    testing_support::WriteClip(clip, kTwoColumns.clip.shape); // 2.4 MB of frames
    const std::string small = gimp.Path("small");
    mkdir(small.c_str(), 0755);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "this machine refuses to mount a tmpfs";
    }
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    testing_support::WriteFile(small + "/old.cdl", old);
    const std::string log = gimp.Run({OpenChangeExport(Load(clip), "", small + "/old.cdl")});
    const std::vector<uint8_t> after = testing_support::ReadFile(small + "/old.cdl");
    const std::vector<std::string> entries = testing_support::DirectoryEntries(small);
    umount(small.c_str());

    EXPECT_TRUE(Has(log, "the disk is full (error -34); the file is unchanged")) << log;
    EXPECT_EQ(after, old);
    EXPECT_EQ(entries, std::vector<std::string>{"old.cdl"});
}

// A clip whose tail takes the file past 2^31 - 1 bytes (30 frames of
// 17895 x 1000, sparse here) opens and exports back the same, in the bounded
// memory of the plug-in's 32-bit process.
TEST(Gimp3LargeClip, AClipPast2GiBOpensAndExportsBackTheSame)
{
    GimpSession gimp;
    const ClipShape shape = testing_support::AsSaved({testing_support::Clip(30, 17895, 1000, 0), 30, 1});
    testing_support::WriteSparseClip(gimp.Path("large.cdl"), shape, {});
    struct stat file {};
    ASSERT_EQ(stat(gimp.Path("large.cdl").c_str(), &file), 0);
    ASSERT_GT(file.st_size, INT32_MAX);
    const std::string log = gimp.Run({OpenChangeExport(Load(gimp.Path("large.cdl")), "", gimp.Path("saved.cdl"))});
    ASSERT_TRUE(Exists(gimp, "saved.cdl")) << log;
    EXPECT_EQ(std::system(("cmp " + gimp.Path("large.cdl") + " " + gimp.Path("saved.cdl")).c_str()), 0) << log;
    std::filesystem::remove(gimp.Path("large.cdl"));
    std::filesystem::remove(gimp.Path("saved.cdl"));
}

// The about procedure shows the about box's texts as the support library
// renders them, in batch mode as GIMP's message.
TEST(Gimp3About, ShowsTheAboutBoxTexts)
{
    GimpSession gimp;
    const std::string log = gimp.Run({"(plug-in-cadrelune-about #:run-mode RUN-NONINTERACTIVE)"});

    for (const char* text : {"About Cadrelune", "Version 10.0", "A plug-in image format module that reads"}) {
        EXPECT_TRUE(Has(log, text)) << text << "\n" << log;
    }
}

// Interactively, on a virtual display, the about box is a GTK 3 dialog with
// the box's caption as its title, its texts as labels and one OK button; its
// window is captured.
TEST(Gimp3About, ShowsTheAboutBoxAsADialog)
{
    GimpSession gimp;
    const std::string dump = gimp.Path("about");
    const std::string log =
        gimp.RunOnDisplay({"(plug-in-cadrelune-about #:run-mode RUN-INTERACTIVE)"}, {"CADRELUNE_DIALOG_DUMP=" + dump});

    const std::vector<uint8_t> bytes = testing_support::ReadFile(dump + ".txt");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(Has(text, "title=\"About Cadrelune\"")) << log;
    EXPECT_EQ(text.rfind("GtkDialog", text.find('\n') + 1), text.find('\n') + 1) << text;
    for (const char* label : {"text=\"Cadrelune\"", "text=\"Version 10.0\"",
                              "text=\"and writes Orvan® Montrell® Cadrelune format.\"", "text=\"OK\""}) {
        EXPECT_TRUE(Has(text, label)) << label << "\n" << text;
    }
    const Png shot = DecodePng(dump + ".png");
    EXPECT_GT(shot.width, 100u) << log;
    EXPECT_GT(shot.height, 50u);
}

} // namespace
