// Writes a new clip straight from the file layout, without the plug-in:
// every frame a colour of its own with its number drawn large, and its
// separator rows a bar code of the number, so that frames are told apart at
// a glance and a misplaced frame or row shows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "hostlib/ClipFile.h"
#include "cli/ClipStream.h"
#include "cli/Arguments.h"
#include "cli/CommandOptions.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "format/Grid.h"
#include "format/TrailerBytes.h"
#include "format/TrailerCheck.h"

namespace cli {

namespace {

// Digits 0 to 9 in a 3 x 5 font, one row of three bits per entry, top first.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

struct Pixel {
    uint8_t r, g, b, a;
};

Pixel FrameColour(int32_t frame)
{
    // Hues spread by the golden ratio, so neighbouring frames differ.
    const uint32_t h = static_cast<uint32_t>(frame) * 2654435761u;
    return {static_cast<uint8_t>(64 + (h >> 24) % 160), static_cast<uint8_t>(64 + (h >> 16) % 160),
            static_cast<uint8_t>(64 + (h >> 8) % 160), 255};
}

void Put(uint8_t* row, int32_t x, Pixel p)
{
    uint8_t* at = row + static_cast<size_t>(x) * 4;
    at[0] = p.r;
    at[1] = p.g;
    at[2] = p.b;
    at[3] = p.a;
}

// One frame's rows, made one at a time so that a frame of any size costs a
// row of memory.
class FramePainter {
public:
    FramePainter(const NewArguments& a, int32_t frame) : a_(a), frame_(frame), digits_(std::to_string(frame))
    {
        const int32_t cells = static_cast<int32_t>(digits_.size()) * 4 - 1;
        // The number, as large as fits in three quarters of the frame.
        scale_ = std::max(0, std::min(a.width * 3 / 4 / cells, a.height * 3 / 4 / 5));
        left_ = (a.width - cells * scale_) / 2;
        top_ = (a.height - 5 * scale_) / 2;
        background_.resize(static_cast<size_t>(a.width) * 4);
        for (int32_t x = 0; x < a.width; ++x) {
            Put(background_.data(), x, FrameColour(frame));
        }
    }

    void Row(int32_t y, uint8_t* row) const
    {
        if (y >= a_.height) {
            SeparatorRow(y - a_.height, row);
            return;
        }
        std::memcpy(row, background_.data(), background_.size());
        if (scale_ == 0 || y < top_ || y >= top_ + 5 * scale_) {
            return;
        }
        const Pixel ink{255, 255, 255, 255};
        const int32_t glyphRow = (y - top_) / scale_;
        for (size_t d = 0; d < digits_.size(); ++d) {
            const uint8_t bits = kDigits[digits_[d] - '0'][glyphRow];
            for (int32_t gx = 0; gx < 3 * scale_; ++gx) {
                if (bits & (4 >> (gx / scale_))) {
                    Put(row, left_ + static_cast<int32_t>(d) * 4 * scale_ + gx, ink);
                }
            }
        }
    }

private:
    // The frame number's bits, 8 pixels per bit, dark and light.
    void SeparatorRow(int32_t s, uint8_t* row) const
    {
        for (int32_t x = 0; x < a_.width; ++x) {
            const bool bit = ((static_cast<uint32_t>(frame_) >> ((x / 8) % 32)) & 1) != 0;
            const uint8_t v = bit ? 0xE0 : 0x20;
            Put(row, x, {v, v, static_cast<uint8_t>(s), 255});
        }
    }

    const NewArguments& a_;
    int32_t frame_;
    std::string digits_;
    int32_t scale_ = 0;
    int32_t left_ = 0;
    int32_t top_ = 0;
    std::vector<uint8_t> background_;
};

} // namespace

int RunNew(const NewArguments& a)
{
    cadrelune::TrailerRecord r{};
    if (!cadrelune::NewRecord(a.frames, a.width, a.height, a.separator, r)) {
        throw Failure(kExitUsage, "--width, --height and --separator are 16-bit values: at most 32767");
    }
    if (const auto problem = hostlib::LayoutProblem(r)) {
        throw Failure(kExitUsage, "new: cannot make that clip: " + *problem);
    }
    if (const auto problem = hostlib::ExtentProblem(r)) {
        throw Failure(kExitUsage, "new: cannot make that clip: " + *problem);
    }
    const hostlib::GridLayout g = hostlib::DeriveLayout(r);

    imageio::TargetOptions target;
    target.sync = !a.noSync;
    target.force = a.force;
    ClipStream clip(a.clip, a.width, a.height, a.separator, target);
    std::vector<uint8_t> row(static_cast<size_t>(clip.RowBytes()));
    for (int32_t k = 0; k < a.frames; ++k) {
        if (Interrupted()) {
            clip.Discard();
            std::fprintf(stderr, "cadrelune: cancelled; %s was not written\n", a.clip.c_str());
            return kExitCancelled;
        }
        const FramePainter painter(a, k);
        for (int32_t y = 0; y < g.blockHeight; ++y) {
            painter.Row(y, row.data());
            clip.AppendRows(row.data(), 1);
        }
    }
    clip.Finish();
    return kExitOk;
}

namespace {

// A sprite sheet as the frames: its data, or a grid of cells.
void AddSheetOptions(CLI::App& command, SheetOptions& sheet, CLI::Option* fromOption, CLI::Option* videoOption)
{
    CLI::Option* sheetOption =
        command
            .add_option("--from-sheet", sheet.image,
                        "A sprite sheet's PNG, cut into frames by --sheet-json or --cell; trimmed pictures are put "
                        "back at full size on transparent margins, rotated ones turned back")
            ->type_name("SHEET.png")
            ->excludes(fromOption)
            ->excludes(videoOption);
    CLI::Option* sheetJsonOption =
        command
            .add_option("--sheet-json", sheet.data,
                        "With --from-sheet: the sheet's data (TexturePacker's hash or array, Aseprite's JSON, or "
                        "what open --sheet-json wrote); frames in its order, durations and tags into CLIP.json")
            ->type_name("S.json")
            ->needs(sheetOption);
    command
        .add_option_function<std::string>(
            "--cell",
            [&sheet](const std::string& text) {
                const auto cell = ParseCellSize(text);
                sheet.cellWidth = cell->first;
                sheet.cellHeight = cell->second;
            },
            "With --from-sheet: a plain grid of cells of this size, from the top left, row by row")
        ->type_name("WxH")
        ->needs(sheetOption)
        ->excludes(sheetJsonOption)
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return ParseCellSize(text) ? "" : text + " is not WIDTHxHEIGHT of 1..32767 each";
            },
            "WxH"));
    command.add_option("--count", sheet.count, "With --cell: the first N cells (default: all)")
        ->needs(sheetOption)
        ->check(IntegerRange(1, cadrelune::kMostFramesWritten));
    command
        .add_option("--tag", sheet.tag,
                    "With --sheet-json: only the frames of this tag (Aseprite's frameTags, in its direction) or "
                    "animation (PixiJS's animations)")
        ->type_name("NAME")
        ->needs(sheetJsonOption);
}

// The one new command: from pictures or a video, or a test pattern of the
// size given.
int RunNewCommand(const CLI::App& command, const NewArguments& make, NewFromArguments makeFrom)
{
    const bool fromPictures = !makeFrom.from.empty() || !makeFrom.video.path.empty() || !makeFrom.sheet.image.empty();
    if (makeFrom.sheet.image.empty() != (makeFrom.sheet.data.empty() && makeFrom.sheet.cellWidth == 0)) {
        throw Failure(kExitUsage, makeFrom.sheet.image.empty() ? "new: --sheet-json and --cell are for --from-sheet"
                                                               : "new: --from-sheet needs --sheet-json S.json or "
                                                                 "--cell WxH");
    }
    if (fromPictures) {
        if (command.count("--width") + command.count("--height") != 0) {
            throw Failure(kExitUsage, "new: --width and --height come from the pictures");
        }
        makeFrom.clip = make.clip;
        makeFrom.noSync = make.noSync;
        makeFrom.force = make.force;
        makeFrom.video.frames = make.frames;
        makeFrom.sheet.fillAlpha = makeFrom.fillAlpha;
        if (command.count("--separator") != 0) {
            makeFrom.separator = make.separator;
        }
        return RunNewFrom(makeFrom);
    }
    // Options that shape frames made from pictures do nothing to the test
    // pattern: refused, rather than ignored without a word.
    for (const char* name : {"--separator-colour", "--separator-from", "--fill-alpha"}) {
        if (command.count(name) != 0) {
            throw Failure(kExitUsage, std::string("new: ") + name +
                                          " is for clips made --from pictures or --from-video; the test pattern has "
                                          "no use for it");
        }
    }
    // Every option missing, in one message, rather than one per run.
    std::vector<std::string> missing;
    for (const char* name : {"--frames", "--width", "--height", "--separator"}) {
        if (command.count(name) == 0) {
            missing.emplace_back(name);
        }
    }
    if (!missing.empty()) {
        throw Failure(kExitUsage, "new: " + NamesInASentence(missing) + (missing.size() == 1 ? " is" : " are") +
                                      " required (or make the clip --from pictures)");
    }
    return RunNew(make);
}

} // namespace

Command AddNewCommand(CLI::App& app)
{
    struct Options {
        NewArguments make;
        NewFromArguments makeFrom;
    };
    auto o = std::make_shared<Options>();
    CLI::App* command = AddCommand(
        app, "new", "Write a new clip straight from the file layout (without the plug-in): from pictures (--from), "
                    "from a video (--from-video), or else frames that each show their number on a colour of their own");
    command->add_option("CLIP", o->make.clip, "The clip to write")->required();
    command->add_option("--frames", o->make.frames, "Number of frames (with --from-video: at most this many)")
        ->check(IntegerRange(1, cadrelune::kMostFramesWritten));
    command->add_option("--width", o->make.width, "Frame width in pixels")
        ->check(IntegerRange(1, cadrelune::kMostDocumentColumns));
    command->add_option("--height", o->make.height, "Picture rows per frame")
        ->check(IntegerRange(0, cadrelune::kMostDocumentRows));
    command->add_option("--separator", o->make.separator, "Separator rows after each frame")
        ->check(IntegerRange(0, cadrelune::kMostDocumentRows));
    CLI::Option* fromOption =
        command
            ->add_option("--from", o->makeFrom.from,
                         "PNG pictures of one size, one per frame, in the order given; a folder stands for its "
                         ".png files in natural order (f2 before f10)")
            ->type_name("FRAME");
    CLI::Option* videoOption =
        command->add_option("--from-video", o->makeFrom.video.path, "A video, decoded by ffmpeg, one frame per frame")
            ->type_name("FILE")
            ->excludes(fromOption);
    command
        ->add_option("--fps", o->makeFrom.video.fps,
                     "With --from-video: frames per second to take (default: the video's own)")
        ->type_name("FPS")
        ->needs(videoOption)
        ->check(NumberRange(0.001, 1000.0));
    command
        ->add_option("--start", o->makeFrom.video.start, "With --from-video: where to start, in seconds or "
                                                          "[HH:]MM:SS[.ms]")
        ->type_name("TIME")
        ->needs(videoOption)
        ->check(StartTime());
    AddSheetOptions(*command, o->makeFrom.sheet, fromOption, videoOption);
    command->add_flag("--fill-alpha", o->makeFrom.fillAlpha, "Give pictures without alpha an alpha of 255");
    command
        ->add_option("--separator-colour", o->makeFrom.separatorColour,
                     "With --from: the separator rows' colour, RRGGBB or RRGGBBAA (default 00000000)")
        ->type_name("HEX");
    command
        ->add_option("--separator-from", o->makeFrom.separatorFrom,
                     "With --from: one picture of frame width x separator rows per frame, or a folder of them")
        ->type_name("PICTURE");
    AddNoSyncOption(*command, o->make.noSync);
    AddForceOption(*command, o->make.force);
    return {command, [o, command] { return RunNewCommand(*command, o->make, o->makeFrom); }};
}

} // namespace cli
