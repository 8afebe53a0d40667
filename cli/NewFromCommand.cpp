// A clip made from pictures or a video: each picture becomes a frame block,
// followed by its separator rows, written as it is decoded.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/ClipStream.h"
#include "imageio/ClipTiming.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/FrameSources.h"
#include "cli/Interrupt.h"
#include "cli/Progress.h"
#include "format/TrailerCheck.h"

namespace cli {

namespace {

// Takes six or eight hexadecimal digits after an optional '#'. Six get an opaque alpha, so
// "#336699" becomes "336699FF" and then {51, 102, 153, 255}; another length, empty text included,
// is a usage failure.
std::array<uint8_t, 4> ParseColour(const std::string& text)
{
    std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() == 6) {
        hex += "FF";
    }
    std::array<uint8_t, 4> colour{};
    bool ok = hex.size() == 8;
    for (size_t i = 0; ok && i < 8; ++i) {
        // Checked digit by digit because std::stoul would also take a sign, a leading blank or
        // "0x" in a pair. The cast matters: std::isxdigit is undefined for a negative char.
        ok = std::isxdigit(static_cast<unsigned char>(hex[i])) != 0;
    }
    if (!ok) {
        throw Failure(kExitUsage, "--separator-colour " + text + ": give RRGGBB or RRGGBBAA in hexadecimal");
    }
    for (size_t i = 0; i < 4; ++i) {
        colour[i] = static_cast<uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
    }
    return colour;
}


// The separator rows after each frame: one colour, or the next picture of
// a second sequence.
class Separators {
public:
    Separators(const NewFromArguments& a, int32_t width)
    {
        // A negative count means none was given: zero rows with a plain colour, or the height of
        // the separator pictures, set below. A count that was given must equal that height.
        rows_ = a.separator < 0 ? 0 : a.separator;
        if (!a.separatorFrom.empty()) {
            source_ = PngFrames(ListPictures(a.separatorFrom), a.fillAlpha);
            if (a.separator < 0) {
                rows_ = source_->Height();
            }
            if (source_->Width() != width || source_->Height() != rows_) {
                throw Failure(kExitFile, "separator pictures are " + std::to_string(source_->Width()) + " x " +
                                             std::to_string(source_->Height()) + "; frames of width " +
                                             std::to_string(width) + " with " + std::to_string(rows_) +
                                             " separator rows need " + std::to_string(width) + " x " +
                                             std::to_string(rows_));
            }
        }
        rows_bytes_.resize(static_cast<size_t>(width) * 4 * static_cast<size_t>(rows_));
        // A plain colour fills the buffer once, and Next then hands out the same bytes for each
        // frame. The colour is parsed even for zero rows, so a malformed one is still refused.
        if (!source_) {
            const std::array<uint8_t, 4> colour = ParseColour(a.separatorColour);
            for (size_t i = 0; i < rows_bytes_.size(); i += 4) {
                std::copy(colour.begin(), colour.end(), rows_bytes_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

    int32_t Rows() const { return rows_; }

    // Returns the one shared buffer, which the next call overwrites when pictures are the source,
    // so the rows must be written out first. The frame number serves only the message.
    const uint8_t* Next(int32_t frame)
    {
        if (source_ && !source_->Next(rows_bytes_.data())) {
            throw Failure(kExitFile, "the separator pictures ran out at frame " + std::to_string(frame));
        }
        return rows_bytes_.data();
    }

    // Finds surplus pictures by trying to read one more into the shared buffer, so it must come
    // after the last rows have been appended.
    void CheckAllUsed(int32_t frames)
    {
        if (source_ && rows_ > 0 && source_->Next(rows_bytes_.data())) {
            throw Failure(kExitFile, "there are more separator pictures than the " + std::to_string(frames) +
                                         " frames");
        }
    }

private:
    int32_t rows_ = 0;
    std::unique_ptr<FrameSource> source_;
    std::vector<uint8_t> rows_bytes_;
};

// A video's frame times go beside the clip; pictures say nothing of time,
// and their clip has no timing, as before.
void KeepTiming(const NewFromArguments& a, const std::vector<int32_t>& durations, const std::vector<imageio::FrameTag>& tags)
{
    const bool known = !durations.empty() && std::find(durations.begin(), durations.end(), 0) == durations.end();
    if (!known && tags.empty()) {
        imageio::RemoveClipTiming(a.clip);
        return;
    }
    imageio::ClipTiming timing;
    timing.durations = durations;
    // Frames a sheet gives no duration go at 10 a second.
    std::replace(timing.durations.begin(), timing.durations.end(), 0, 100);
    timing.tags = tags;
    const std::string problem = imageio::TimingProblem(timing, static_cast<int32_t>(durations.size()));
    if (!problem.empty()) {
        throw Failure(kExitFile, "the frames' timing cannot be kept: " + problem);
    }
    imageio::WriteClipTiming(a.clip, timing, !a.noSync);
}

// Both hosts open a clip of more frames, and neither can save it back.
std::string TooManyFrames(const std::string& what, const std::string& advice = "")
{
    return "new: " + what + " than the " + std::to_string(cadrelune::kMostFramesWritten) +
           " frames a save can write (the clip would open, and not save back)" + advice + "; nothing was written";
}

int MakeClip(const NewFromArguments& a)
{
    const bool video = !a.video.path.empty();
    const bool sheet = !a.sheet.image.empty();
    const std::vector<std::string> paths = video || sheet ? std::vector<std::string>{} : ListPictures(a.from);
    if (static_cast<int64_t>(paths.size()) > cadrelune::kMostFramesWritten) {
        throw Failure(kExitUsage, TooManyFrames(std::to_string(paths.size()) + " pictures are more"));
    }
    std::unique_ptr<FrameSource> pictures = video   ? VideoFrames(a.video)
                                            : sheet ? SheetPictures(a.sheet)
                                                    : PngFrames(paths, a.fillAlpha);
    Separators separators(a, pictures->Width());
    imageio::TargetOptions target;
    target.sync = !a.noSync;
    target.force = a.force;
    target.inputs = paths;
    if (video) {
        target.inputs.push_back(a.video.path);
    }
    if (sheet) {
        target.inputs.insert(target.inputs.end(), {a.sheet.image, a.sheet.data});
    }
    ClipStream clip(a.clip, pictures->Width(), pictures->Height(), separators.Rows(), target);
    std::vector<uint8_t> frame;
    ProgressBar progress("new", ProgressWanted());
    // What the source says of each frame's duration, for the clip's timing.
    std::vector<int32_t> durations;
    const int64_t total = video ? a.video.frames : static_cast<int64_t>(paths.size());
    const std::string tooMany = video ? TooManyFrames(a.video.path + " has more frames",
                                                      "; take a part with --start and --frames, or fewer with --fps")
                                      : TooManyFrames(a.sheet.image + " has more frames");
    // Bare frame blocks may come straight from the source into the file.
    const int64_t written =
        separators.Rows() > 0 ? -1 : pictures->WriteFramesInto(clip, [&](int64_t k) { progress.Update(k, total); });
    if (written >= 0 && !Interrupted()) {
        clip.TakeWrittenBlocks(static_cast<int32_t>(std::min<int64_t>(written, cadrelune::kMostFramesWritten)));
        if (written > cadrelune::kMostFramesWritten) {
            throw Failure(kExitFile, tooMany);
        }
        durations.assign(static_cast<size_t>(written), pictures->DurationMs());
    }
    for (int32_t k = 0; written < 0; ++k) {
        if (Interrupted()) {
            clip.Discard();
            progress.Close();
            std::fprintf(stderr, "cadrelune: cancelled; %s was not written\n", a.clip.c_str());
            return kExitCancelled;
        }
        // Decoded straight into the clip's write buffer where it fits there.
        uint8_t* room = clip.RoomFor(pictures->Height());
        if (room == nullptr) {
            frame.resize(static_cast<size_t>(clip.RowBytes()) * static_cast<size_t>(pictures->Height()));
        }
        if (!pictures->Next(room != nullptr ? room : frame.data())) {
            break;
        }
        if (k == cadrelune::kMostFramesWritten) {
            throw Failure(kExitFile, tooMany);
        }
        durations.push_back(pictures->DurationMs());
        if (room != nullptr) {
            clip.CommitRows(pictures->Height());
        } else {
            clip.AppendRows(frame.data(), pictures->Height());
        }
        clip.AppendRows(separators.Next(k), separators.Rows());
        progress.Update(k + 1, total);
    }
    progress.Close();
    if (Interrupted()) {
        clip.Discard();
        std::fprintf(stderr, "cadrelune: cancelled; %s was not written\n", a.clip.c_str());
        return kExitCancelled;
    }
    separators.CheckAllUsed(clip.Frames());
    clip.Finish();
    KeepTiming(a, durations, pictures->Tags());
    return kExitOk;
}

} // namespace

int RunNewFrom(const NewFromArguments& a)
{
    try {
        return MakeClip(a);
    } catch (const Failure&) {
        // A helper stopped by the interrupt ends the frames with a failure
        // of its own, which is the cancel's, not the video's.
        if (!Interrupted()) {
            throw;
        }
        std::fprintf(stderr, "cadrelune: cancelled; %s was not written\n", a.clip.c_str());
        return kExitCancelled;
    }
}

} // namespace cli
