// file-cadrelune's frames open and save, its previews, its info procedure and
// its about dialog, in a real GIMP, headless (the dialog on a virtual
// display). Clips and expected bytes come from the tests' own writer.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "GimpSession.h"
#include "support/ClipWriter.h"
#include "support/GridClip.h"

namespace {

using namespace gimp_testing;
using testing_support::ClipShape;

struct Layout {
    const char* name;
    ClipShape clip;
};

void PrintTo(const Layout& l, std::ostream* out) { *out << l.name; }

ClipShape SavedClip(int32_t frames, int16_t width, int16_t height, int16_t separators, int16_t gridRows,
                    int16_t gridColumns)
{
    return testing_support::AsSaved({testing_support::Clip(frames, width, height, separators), gridRows, gridColumns});
}

// One grid column of four frames; and five frames of 10,000-row blocks in two
// grid columns, with an empty last cell and a gap band the frames must not
// take in.
const Layout kOneColumn{"one column", SavedClip(4, 5, 3, 2, 4, 1)};
const Layout kTwoColumns{"two columns, empty cell", SavedClip(5, 12, 9990, 10, 3, 2)};
// Frames without separator rows: the layers carry none.
const Layout kNoSeparators{"no separator rows", SavedClip(3, 4, 2, 0, 3, 1)};

std::string OpenFrames(const std::string& path)
{
    return "(car (file-cadrelune-frames-load RUN-NONINTERACTIVE " + Quoted(path) + " " + Quoted(path) + "))";
}

std::string Save(const std::string& out)
{
    return "(gimp-file-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-drawable image)) " + Quoted(out) +
           " " + Quoted(out) + ")";
}

// Opens `in` as frames, applies `change` (with `image` and `layers`, the
// layers top first, bound) and saves to `out`.
std::string OpenChangeSave(const std::string& in, const std::string& change, const std::string& out)
{
    return "(let* ((image " + OpenFrames(in) + ") (layers (cadr (gimp-image-get-layers image)))) " + change + " " +
           Save(out) + ")";
}

std::string LayerName(int32_t frame) { return "Frame " + std::to_string(frame) + " (100ms) (replace)"; }

bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

std::string TestName(size_t index)
{
    static const char* const names[] = {"OneColumn", "TwoColumns", "NoSeparators"};
    return names[index];
}

class GimpFramesTest : public testing::TestWithParam<Layout> {};

// One layer per frame, the first at the bottom, named with the playback
// tags, each the frame's picture rows; the image is one frame's size.
TEST_P(GimpFramesTest, OpensOneLayerPerFrame)
{
    const ClipShape& clip = GetParam().clip;
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), clip);
    const std::string log = gimp.Run({
        "(let* ((image " + OpenFrames(gimp.Path("clip.cdl")) + ") (layers (gimp-image-get-layers image)))"
        " (gimp-message (string-append \"image \" (number->string (car (gimp-image-width image))) \" x \""
        " (number->string (car (gimp-image-height image))) \" layers \" (number->string (car layers))))"
        " (do ((i 0 (+ i 1))) ((= i (car layers)))"
        "  (let* ((layer (vector-ref (cadr layers) i)) (png (string-append " + Quoted(gimp.Folder()) +
            " \"/layer-\" (number->string i) \".png\")))"
        "   (gimp-message (string-append \"layer \" (number->string i) \": \" (car (gimp-item-get-name layer))))"
        "   (file-png-save2 RUN-NONINTERACTIVE image layer png png 0 9 0 0 0 0 0 0 1))))",
    });

    EXPECT_TRUE(Has(log, "image " + std::to_string(clip.frameWidth) + " x " + std::to_string(clip.frameHeight) +
                             " layers " + std::to_string(clip.frameCount)))
        << log;
    for (int32_t i = 0; i < clip.frameCount; ++i) {
        const int32_t frame = clip.frameCount - 1 - i; // GIMP lists the top layer first
        EXPECT_TRUE(Has(log, "layer " + std::to_string(i) + ": " + LayerName(frame))) << log;
        const Png png = DecodePng(gimp.Path("layer-" + std::to_string(i) + ".png"));
        ASSERT_EQ(png.width, static_cast<uint32_t>(clip.frameWidth)) << "layer " << i << "\n" << log;
        ASSERT_EQ(png.height, static_cast<uint32_t>(clip.frameHeight));
        int64_t wrong = 0;
        for (int32_t y = 0; y < clip.frameHeight; ++y) {
            for (int32_t x = 0; x < clip.frameWidth; ++x) {
                for (int c = 0; c < 4; ++c) {
                    const uint8_t got = png.rgba[(static_cast<size_t>(y) * png.width + x) * 4 + c];
                    wrong += got != testing_support::FramePixelByte(frame, y, x, c);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "frame " << frame;
    }
}

// Straight back, as File > Export saves it (which merges no layers of a
// frames image), and through an XCF in a later session: the same bytes, the
// separator rows included, and no temporary file left beside the target.
TEST_P(GimpFramesTest, SavesTheFramesBackByteForByte)
{
    const ClipShape& clip = GetParam().clip;
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), clip);
    const std::string xcf = gimp.Path("frames.xcf");
    std::string log = gimp.Run({
        OpenChangeSave(gimp.Path("clip.cdl"), "", gimp.Path("saved.cdl")),
        "(let* ((image " + OpenFrames(gimp.Path("clip.cdl")) +
            ")) (gimp-file-save RUN-INTERACTIVE image (car (gimp-image-get-active-drawable image)) " +
            Quoted(gimp.Path("exported.cdl")) + " " + Quoted(gimp.Path("exported.cdl")) + "))",
        "(let* ((image " + OpenFrames(gimp.Path("clip.cdl")) +
            ")) (gimp-xcf-save 0 image (car (gimp-image-get-active-drawable image)) " + Quoted(xcf) + " " +
            Quoted(xcf) + "))",
    });
    log += gimp.Run({"(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE " + Quoted(xcf) + " " + Quoted(xcf) +
                     ")))) " + Save(gimp.Path("from-xcf.cdl")) + ")"});

    const std::vector<uint8_t> original = testing_support::ClipBytes(clip);
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("saved.cdl")), original) << log;
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("exported.cdl")), original) << log;
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("from-xcf.cdl")), original) << log;
    EXPECT_EQ(gimp.Files().size(), 5u) << log;
}

INSTANTIATE_TEST_SUITE_P(Layouts, GimpFramesTest, testing::Values(kOneColumn, kTwoColumns, kNoSeparators),
                         [](const testing::TestParamInfo<Layout>& info) { return TestName(info.index); });

// A pixel changed in one layer changes those four bytes of that frame's
// block and nothing else.
TEST(GimpFramesEdit, AnEditedLayerChangesOnlyItsFrame)
{
    const ClipShape& clip = kOneColumn.clip;
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), clip);
    const int32_t frame = 2;
    const int32_t x = 3;
    const int32_t y = 1;
    const std::string layer = "(vector-ref layers " + std::to_string(clip.frameCount - 1 - frame) + ")";
    const std::string log = gimp.Run({OpenChangeSave(
        gimp.Path("clip.cdl"),
        "(gimp-drawable-set-pixel " + layer + " " + std::to_string(x) + " " + std::to_string(y) + " 4 #(1 2 3 4))",
        gimp.Path("edited.cdl"))});

    std::vector<uint8_t> expected = testing_support::ClipBytes(clip);
    const int64_t at = frame * testing_support::BlockBytes(clip) + (int64_t{y} * clip.frameWidth + x) * 4;
    for (int c = 0; c < 4; ++c) {
        expected[static_cast<size_t>(at + c)] = static_cast<uint8_t>(c + 1);
    }
    EXPECT_EQ(testing_support::ReadFile(gimp.Path("edited.cdl")), expected) << log;
}

// Layers that cannot be frames of the clip's size are refused with a message
// that names the layer and what differs; nothing is written.
TEST(GimpFramesRefusal, NamesTheLayerThatDiffers)
{
    const ClipShape& clip = kOneColumn.clip; // four frames of 5 x 3
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), clip);
    testing_support::WriteClip(gimp.Path("many.cdl"), testing_support::Clip(16, 2, 1, 0));
    const struct {
        const char* target;
        const char* change;
        const char* message;
        const char* clip = "clip.cdl";
    } cases[] = {
        {"flattened.cdl", "(gimp-image-flatten image)",
         "layer \"Frame 0 (100ms) (replace)\" (frame 0, counted from 0 at the bottom) has no alpha channel"},
        {"resized.cdl", "(gimp-layer-resize (vector-ref layers 2) 4 3 0 0)",
         "layer \"Frame 1 (100ms) (replace)\" (frame 1, counted from 0 at the bottom) is 4 x 3 pixels; the clip's "
         "frames are 5 x 3 (or 5 x 5 with their separator rows below)"},
        {"moved.cdl", "(gimp-layer-set-offsets (vector-ref layers 0) 1 0)",
         "layer \"Frame 3 (100ms) (replace)\" (frame 3, counted from 0 at the bottom) is moved to (1, 0)"},
        {"grouped.cdl",
         "(let ((group (car (gimp-layer-group-new image)))) (gimp-image-insert-layer image group 0 0)"
         " (gimp-item-set-name group \"Group\") (gimp-image-reorder-item image (vector-ref layers 3) group 0))",
         "layer \"Group\" is a layer group"},
    };
    std::vector<std::string> commands;
    for (const auto& c : cases) {
        commands.push_back(OpenChangeSave(gimp.Path(c.clip), c.change, gimp.Path(c.target)));
    }
    const std::string log = gimp.Run(commands);

    for (const auto& c : cases) {
        const std::string message = "Could not save '" + gimp.Path(c.target) + "' as a Cadrelune clip: ";
        EXPECT_TRUE(Has(log, message + c.message)) << c.change << "\n" << log;
    }
    EXPECT_EQ(gimp.Files().size(), 2u) << log;
}

// The clip the save writes for frames `order` of clip (its blocks, then the
// tail and trailer the plug-in writes for that many frames in one grid
// column); a frame of -1 is a block of `fill` bytes.
std::vector<uint8_t> FramesInOrder(const ClipShape& clip, const std::vector<int32_t>& order, uint8_t fill = 0)
{
    const int32_t n = static_cast<int32_t>(order.size());
    const ClipShape saved = testing_support::AsSaved(
        {testing_support::Clip(n, clip.frameWidth, clip.frameHeight, clip.separatorRows), static_cast<int16_t>(n), 1});
    std::vector<uint8_t> bytes = testing_support::ClipBytes(saved);
    const int64_t block = testing_support::BlockBytes(clip);
    for (int32_t i = 0; i < n; ++i) {
        const std::vector<uint8_t> from = order[static_cast<size_t>(i)] < 0
                                              ? std::vector<uint8_t>(static_cast<size_t>(block), fill)
                                              : testing_support::FrameBlock(clip, order[static_cast<size_t>(i)]);
        std::copy(from.begin(), from.end(), bytes.begin() + i * block);
    }
    return bytes;
}

// Layers removed, added or reordered save as a clip of that many frames in
// layer order, bottom first; a new layer's separator rows are its own bottom
// rows when it has them, else transparent, as new --from makes them. The
// layers' "(Nms)" tags go into the clip's timing beside it, and the open
// names the layers from it.
TEST(GimpFramesCount, LayersAddedRemovedOrReorderedMakeAClipOfThatManyFrames)
{
    const ClipShape& clip = kOneColumn.clip; // four frames of 5 x 3, two separator rows
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("clip.cdl"), clip);
    testing_support::WriteClip(gimp.Path("timed.cdl"), clip);
    const std::string timing = R"({"cadreluneTiming":1,"frameCount":4,"durations":[40,50,60,70],"tags":[]})";
    testing_support::WriteFile(gimp.Path("timed.cdl.json"), std::vector<uint8_t>(timing.begin(), timing.end()));
    const std::string newLayer = "(car (gimp-layer-new image 5 3 RGBA-IMAGE \"Extra\" 100 LAYER-MODE-NORMAL))";
    const std::string tallLayer = "(car (gimp-layer-new image 5 5 RGBA-IMAGE \"Tall\" 100 LAYER-MODE-NORMAL))";
    const struct {
        const char* target;
        std::string change;
        std::vector<int32_t> order;
        uint8_t fill = 0;
        const char* clip = "clip.cdl";
    } cases[] = {
        {"removed.cdl", "(gimp-image-remove-layer image (vector-ref layers 1))", {0, 1, 3}},
        {"reordered.cdl", "(gimp-image-reorder-item image (vector-ref layers 0) 0 3)", {3, 0, 1, 2}},
        {"added.cdl",
         "(let ((l " + newLayer + ")) (gimp-image-insert-layer image l 0 0) (gimp-drawable-fill l FILL-TRANSPARENT))",
         {0, 1, 2, 3, -1}},
        {"tall.cdl",
         "(let ((l " + tallLayer + ")) (gimp-image-insert-layer image l 0 4) (gimp-drawable-fill l FILL-WHITE))",
         {-1, 0, 1, 2, 3}, 0xFF},
        {"renamed.cdl", "(gimp-item-set-name (vector-ref layers 3) \"Frame 1 (250ms) (replace)\")", {0, 1, 2, 3}},
        {"timed-saved.cdl", "", {0, 1, 2, 3}, 0, "timed.cdl"},
    };
    std::vector<std::string> commands;
    for (const auto& c : cases) {
        commands.push_back(OpenChangeSave(gimp.Path(c.clip), c.change, gimp.Path(c.target)));
    }
    const std::string log = gimp.Run(commands);

    for (const auto& c : cases) {
        EXPECT_EQ(testing_support::ReadFile(gimp.Path(c.target)), FramesInOrder(clip, c.order, c.fill))
            << c.target << "\n" << log;
    }
    const auto text = [&](const std::string& name) {
        const std::vector<uint8_t> bytes = testing_support::ReadFile(gimp.Path(name));
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(text("renamed.cdl.json"),
              R"({"cadreluneTiming":1,"frameCount":4,"durations":[250,100,100,100],"tags":[]})" "\n");
    EXPECT_EQ(text("timed-saved.cdl.json"), timing + "\n");
    // Frames all at the steady 100 ms need no timing beside them.
    const std::vector<std::string> files = gimp.Files();
    EXPECT_EQ(std::count(files.begin(), files.end(), "removed.cdl.json"), 0) << log;
}

// A layer costs GIMP more with every layer before it: the frames open
// takes at most 4096 frames and names the grid open for more, which opens
// the same clip.
TEST(GimpFramesRefusal, MoreFramesThanTheFramesOpenMakesNameTheGridOpen)
{
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("many.cdl"), testing_support::Clip(4097, 1, 1, 0));
    const std::string path = Quoted(gimp.Path("many.cdl"));
    const std::string log = gimp.Run({
        "(file-cadrelune-frames-load RUN-NONINTERACTIVE " + path + " " + path + ")",
        "(let ((image (car (gimp-file-load RUN-NONINTERACTIVE " + path + " " + path + ")))) (gimp-message "
        "(string-append \"grid \" (number->string (car (gimp-image-width image))) \" x \" "
        "(number->string (car (gimp-image-height image))))))",
    });
    EXPECT_TRUE(Has(log, "Could not open '" + gimp.Path("many.cdl") +
                             "' as Cadrelune frames: it has 4097 frames, and the frames open makes at most 4096 "
                             "layers"))
        << log;
    EXPECT_TRUE(Has(log, "open it as one image, its grid, instead")) << log;
    EXPECT_TRUE(Has(log, "grid ")) << log;
}

// The rest of the log's line that begins with label, or empty.
std::string LineAfter(const std::string& log, const std::string& label)
{
    const size_t at = log.find("script-fu-Warning: " + label);
    if (at == std::string::npos) {
        return "";
    }
    const size_t from = at + 19 + label.size();
    return log.substr(from, log.find('\n', from) - from);
}

std::string Numbers(const std::string& label, const std::string& list, int count)
{
    std::string text = "(gimp-message (string-append \"" + label + "\"";
    for (int i = 0; i < count; ++i) {
        text += " \" " + std::to_string(i) + "=\" (number->string (list-ref " + list + " " + std::to_string(i) + "))";
    }
    return text + "))";
}

// The previews read the first frame at most and show it; the info answers
// from the trailer alone, so a clip cut after its first frame block (its
// trailer kept) still describes itself. A cut clip, or one that is only its
// 36-byte trailer, is refused by both previews as by both opens, from its
// size, rather than shown from whatever bytes stand where its frames belong.
TEST(GimpFramesPreview, ShowsTheFirstFrameAndRefusesACutClipAsTheOpensDo)
{
    // 50 frames of 40 x 30 with 2 separator rows: one grid column of 1600 rows.
    const ClipShape clip = testing_support::Clip(50, 40, 30, 2);
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("whole.cdl"), clip);
    std::vector<uint8_t> cut = testing_support::FrameBlock(clip, 0);
    const std::vector<uint8_t> trailer = testing_support::TrailerFileBytes(clip);
    cut.insert(cut.end(), trailer.begin(), trailer.end());
    testing_support::WriteFile(gimp.Path("cut.cdl"), cut);
    testing_support::WriteFile(gimp.Path("trailer.cdl"),
                               testing_support::TrailerFileBytes(testing_support::Clip(3, 3, 3, 0)));
    const std::string path = Quoted(gimp.Path("whole.cdl"));
    const std::string png = Quoted(gimp.Path("first.png"));
    std::vector<std::string> commands{
        "(let* ((small (file-cadrelune-load-thumb " + path + " 16)) (whole (file-cadrelune-load-thumb " + path +
            " 40)) (frames (file-cadrelune-frames-load-thumb " + path + " 16)))" +
            " (gimp-message (string-append \"small \" (number->string (car (gimp-image-width (car small)))) \" x \""
            " (number->string (car (gimp-image-height (car small))))))" +
            Numbers("grid", "small", 5) + Numbers("frames", "frames", 5) +
            " (file-png-save2 RUN-NONINTERACTIVE (car whole) (car (gimp-image-get-active-drawable (car whole))) " +
            png + " " + png + " 0 9 0 0 0 0 0 0 1))",
        "(let ((info (file-cadrelune-info " + Quoted(gimp.Path("cut.cdl")) + "))) " + Numbers("info", "info", 6) + ")",
    };
    for (const char* name : {"cut.cdl", "trailer.cdl"}) {
        const std::string refused = Quoted(gimp.Path(name));
        commands.push_back("(file-cadrelune-load-thumb " + refused + " 16)");
        commands.push_back("(file-cadrelune-frames-load-thumb " + refused + " 16)");
        commands.push_back("(gimp-file-load RUN-NONINTERACTIVE " + refused + " " + refused + ")");
        commands.push_back("(file-cadrelune-frames-load RUN-NONINTERACTIVE " + refused + " " + refused + ")");
    }
    const std::string log = gimp.Run(commands);

    EXPECT_TRUE(Has(log, "small 16 x 12")) << log;
    // After the preview image: the image a full open would make, its size,
    // RGBA (1) and one layer; or, for the frames, a frame's size and a layer
    // per frame.
    EXPECT_TRUE(Has(LineAfter(log, "grid"), " 1=40 2=1600 3=1 4=1")) << log;
    EXPECT_TRUE(Has(LineAfter(log, "frames"), " 1=40 2=30 3=1 4=50"));
    // Document size, frame size, separator rows, frame count.
    EXPECT_EQ(LineAfter(log, "info"), " 0=40 1=1600 2=40 3=30 4=2 5=50");
    // Both previews and both full opens refuse each short clip, from its size:
    // the two previews in the same words, each as often as an open's.
    const auto count = [&log](const std::string& text) {
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    for (const char* name : {"cut.cdl", "trailer.cdl"}) {
        const std::string file = "'" + gimp.Path(name) + "' as ";
        const int grid = count("Could not open " + file + "a Cadrelune clip: truncated frame data: ");
        EXPECT_GT(grid, 0) << log;
        EXPECT_EQ(count("Could not open " + file + "Cadrelune frames: truncated frame data: "), grid) << log;
        EXPECT_EQ(count("Could not preview " + file + "a Cadrelune clip: truncated frame data: "), 2 * grid) << log;
    }
    EXPECT_FALSE(Has(log, "Could not preview '" + gimp.Path("whole.cdl"))) << log;

    // At its full size the preview is the first frame's picture.
    const Png first = DecodePng(gimp.Path("first.png"));
    ASSERT_EQ(first.width, 40u) << log;
    ASSERT_EQ(first.height, 30u);
    int64_t wrong = 0;
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            for (int c = 0; c < 4; ++c) {
                wrong += first.rgba[(static_cast<size_t>(y) * 40 + x) * 4 + c] !=
                         testing_support::FramePixelByte(0, y, x, c);
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// File > Revert and File > Open Recent run the load by extension,
// interactively, with the file's name alone: it gives the layout the user
// last chose for the file (in Select File Type), across GIMP's restarts, and
// its preview describes that layout. Scripts (non-interactive runs) get the
// layout they call and change nothing.
TEST(GimpReopen, TheLayoutChosenLastSurvivesRevertAndOpenRecent)
{
    const ClipShape clip = testing_support::Clip(4, 5, 3, 1);
    GimpSession gimp;
    testing_support::WriteClip(gimp.Path("walk.cdl"), clip);
    testing_support::WriteClip(gimp.Path("other.cdl"), clip);
    const std::string walk = Quoted(gimp.Path("walk.cdl"));
    const std::string other = Quoted(gimp.Path("other.cdl"));
    const auto layers = [](const std::string& label, const std::string& procedure, const std::string& mode,
                           const std::string& path) {
        return "(gimp-message (string-append \"" + label + " \" (number->string (car (gimp-image-get-layers (car (" +
               procedure + " " + mode + " " + path + " " + path + ")))))))";
    };
    const auto preview = [](const std::string& label, const std::string& path) {
        return "(let ((p (file-cadrelune-load-thumb " + path + " 16))) " + Numbers(label, "p", 5) + ")";
    };
    const std::string log = gimp.Run({
        layers("first", "file-cadrelune-load", "RUN-INTERACTIVE", walk),
        layers("frames", "file-cadrelune-frames-load", "RUN-INTERACTIVE", walk),
        layers("reverted", "file-cadrelune-load", "RUN-INTERACTIVE", walk),
        layers("scripted", "file-cadrelune-load", "RUN-NONINTERACTIVE", walk),
        layers("neighbour", "file-cadrelune-load", "RUN-INTERACTIVE", other),
        layers("scripted-frames", "file-cadrelune-frames-load", "RUN-NONINTERACTIVE", other),
        layers("neighbour-after-script", "file-cadrelune-load", "RUN-INTERACTIVE", other),
        preview("preview-frames", walk),
    });
    // GIMP restarted: the choice was kept in its profile.
    const std::string again = gimp.Run({
        layers("recent", "file-cadrelune-load", "RUN-INTERACTIVE", walk),
        layers("grid", "file-cadrelune-grid-load", "RUN-INTERACTIVE", walk),
        layers("reverted-grid", "file-cadrelune-load", "RUN-INTERACTIVE", walk),
        preview("preview-grid", walk),
    });

    EXPECT_EQ(LineAfter(log, "first "), "1") << log;
    EXPECT_EQ(LineAfter(log, "frames "), "4") << log;
    EXPECT_EQ(LineAfter(log, "reverted "), "4") << log;
    EXPECT_EQ(LineAfter(log, "scripted "), "1") << log;
    EXPECT_EQ(LineAfter(log, "neighbour "), "1") << log;
    EXPECT_EQ(LineAfter(log, "scripted-frames "), "4") << log;
    EXPECT_EQ(LineAfter(log, "neighbour-after-script "), "1") << log;
    // The preview's image size, RGBA (1) and layer count: a frame's size and
    // a layer per frame, then the grid's size and one layer.
    EXPECT_TRUE(Has(LineAfter(log, "preview-frames"), " 1=5 2=3 3=1 4=4")) << log;
    EXPECT_EQ(LineAfter(again, "recent "), "4") << again;
    EXPECT_EQ(LineAfter(again, "grid "), "1") << again;
    EXPECT_EQ(LineAfter(again, "reverted-grid "), "1") << again;
    EXPECT_TRUE(Has(LineAfter(again, "preview-grid"), " 1=5 2=16 3=1 4=1")) << again;
}

// Info answers from the trailer alone: a file that holds nothing else.
TEST(GimpFramesPreview, InfoOfTheWorkedExampleSizes)
{
    // 118 frames of 320 x 240 + 16 make two grid columns of 59 blocks.
    const ClipShape clip = testing_support::Clip(118, 320, 240, 16);
    GimpSession gimp;
    testing_support::WriteFile(gimp.Path("trailer.cdl"), testing_support::TrailerFileBytes(clip));
    const std::string log = gimp.Run(
        {"(let ((info (file-cadrelune-info " + Quoted(gimp.Path("trailer.cdl")) + "))) " + Numbers("info", "info", 6) +
         ")"});

    EXPECT_EQ(LineAfter(log, "info"), " 0=650 1=15104 2=320 3=240 4=16 5=118") << log;
}

struct Widget {
    int depth = 0;
    std::string type;
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
};

int Field(const std::string& line, const std::string& name)
{
    const size_t at = line.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::stoi(line.substr(at + name.size() + 2));
}

// The dialog's own description of its widget tree, one widget a line.
std::vector<Widget> ReadWidgets(const std::string& text, std::string* title)
{
    std::vector<Widget> widgets;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("title=\"", 0) == 0) {
            *title = line.substr(7, line.size() - 8);
            continue;
        }
        Widget w;
        w.depth = static_cast<int>(line.find_first_not_of(' ') / 2);
        w.type = line.substr(line.find_first_not_of(' '), line.find(' ', line.find_first_not_of(' ')) -
                                                              line.find_first_not_of(' '));
        w.x = Field(line, "x");
        w.y = Field(line, "y");
        w.width = Field(line, "width");
        w.height = Field(line, "height");
        const size_t quote = line.find(" text=\"");
        if (quote != std::string::npos) {
            w.text = line.substr(quote + 7, line.size() - quote - 8);
        }
        widgets.push_back(w);
    }
    return widgets;
}

// Interactively, the about box is a GTK dialog: its caption as the title, the
// texts as labels in the places the description gives them (the name and
// version side by side, the rest one under the other), one button, OK. Its
// window is captured on the virtual display.
TEST(GimpAboutDialog, ShowsTheDescriptionAsADialog)
{
    GimpSession gimp;
    const std::string dump = gimp.Path("about");
    const std::string log =
        gimp.RunOnDisplay({"(plug-in-cadrelune-about RUN-INTERACTIVE)"}, {"CADRELUNE_DIALOG_DUMP=" + dump});

    std::string title;
    const std::string text = [&] {
        const std::vector<uint8_t> bytes = testing_support::ReadFile(dump + ".txt");
        return std::string(bytes.begin(), bytes.end());
    }();
    const std::vector<Widget> widgets = ReadWidgets(text, &title);
    ASSERT_FALSE(widgets.empty()) << log;
    EXPECT_EQ(widgets.front().type, "GtkDialog");
    EXPECT_EQ(title, "About Cadrelune");

    std::vector<Widget> labels;
    std::vector<Widget> buttons;
    for (size_t i = 0; i < widgets.size(); ++i) {
        if (widgets[i].type == "GtkButton") {
            buttons.push_back(widgets[i]);
            // The button's own label is its child.
            ASSERT_LT(i + 1, widgets.size());
            EXPECT_EQ(widgets[i + 1].text, "OK");
            ++i;
        } else if (widgets[i].type == "GtkLabel") {
            labels.push_back(widgets[i]);
        }
    }
    ASSERT_EQ(buttons.size(), 1u) << text;
    const char* texts[] = {"Cadrelune", "Version 10.0", "Copyright © 2026 The Cadrelune developers. All rights reserved.",
                           "A plug-in image format module that reads", "and writes Orvan® Montrell® Cadrelune format."};
    ASSERT_EQ(labels.size(), std::size(texts)) << text;
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i].text, texts[i]);
    }
    EXPECT_EQ(labels[0].y, labels[1].y) << text;
    EXPECT_LT(labels[0].x + labels[0].width, labels[1].x + 1);
    for (size_t i = 2; i < labels.size(); ++i) {
        EXPECT_GE(labels[i].y, labels[i - 1].y + labels[i - 1].height) << labels[i].text;
    }
    EXPECT_GE(buttons[0].y, labels.back().y + labels.back().height);

    const Png shot = DecodePng(dump + ".png");
    EXPECT_EQ(shot.width, static_cast<uint32_t>(widgets.front().width)) << log;
    EXPECT_EQ(shot.height, static_cast<uint32_t>(widgets.front().height));
}

} // namespace
