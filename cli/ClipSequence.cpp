#include "cli/ClipSequence.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/ClipFrames.h"
#include "cli/ResultMessages.h"
#include "format/GridCells.h"
#include "hostlib/Document.h"
#include "protocol/FourCC.h"
#include "protocol/HostErrors.h"
#include "protocol/Selectors.h"
#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "cli/OutputFile.h"
#include "imageio/RowStore.h"
#include "format/Grid.h"
#include "format/TrailerCheck.h"
#include "imageio/FileIo.h"

namespace cli {

namespace {

std::optional<int32_t> FrameNumber(const std::string& text, int32_t frames)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value < frames ? std::optional<int32_t>(static_cast<int32_t>(value)) : std::nullopt;
}

// Blocks that arrive before their turn, kept in a file without a name; each
// is written once, however often it is used.
class WaitingBlocks {
public:
    WaitingBlocks(std::string directory, size_t blockBytes) : directory_(std::move(directory)), bytes_(blockBytes) {}

    bool Holds(int32_t frame) const { return slots_.count(frame) != 0; }

    void Keep(int32_t frame, const uint8_t* block)
    {
        if (Holds(frame)) {
            return;
        }
        if (fd_.Get() < 0) {
            fd_ = imageio::MakeSpillFile(directory_);
        }
        const int64_t offset = static_cast<int64_t>(slots_.size()) * static_cast<int64_t>(bytes_);
        if (!imageio::WriteFullyAt(fd_.Get(), block, bytes_, offset)) {
            throw Failure(kExitFile, "cannot keep a frame in a temporary file in " + directory_ + ": " +
                                         imageio::WriteErrorText(errno));
        }
        slots_[frame] = offset;
    }

    const uint8_t* Get(int32_t frame)
    {
        block_.resize(bytes_);
        if (imageio::ReadFullyAt(fd_.Get(), block_.data(), bytes_, slots_.at(frame)) !=
            static_cast<int64_t>(bytes_)) {
            throw Failure(kExitFile, "cannot read back a frame from the temporary file in " + directory_);
        }
        return block_.data();
    }

private:
    std::string directory_;
    size_t bytes_;
    std::map<int32_t, int64_t> slots_;
    util::UniqueFd fd_;
    std::vector<uint8_t> block_;
};

// The new clip's frames in their order, staged in an unlinked temporary
// file as they come, and served from it to the plug-in's write as the grid
// document it asks for: each pixel of a frame's cell from that frame's
// block, gap bands and empty cells as zeros (the file holds neither).
class StagedFrames : public hostlib::Document {
public:
    StagedFrames(const std::string& directory, int32_t frameWidth, int32_t blockRows)
        : fd_(imageio::MakeSpillFile(directory)), directory_(directory),
          rowBytes_(int64_t{frameWidth} * 4), blockBytes_(rowBytes_ * blockRows)
    {
    }

    void Append(const uint8_t* block)
    {
        if (!imageio::WriteFullyAt(fd_.Get(), block, static_cast<size_t>(blockBytes_), frames_ * blockBytes_)) {
            throw Failure(kExitFile, "cannot keep a frame in a temporary file in " + directory_ + ": " +
                                         imageio::WriteErrorText(errno));
        }
        ++frames_;
    }

    int64_t Frames() const { return frames_; }
    void SetGrid(const cadrelune::FrameGrid& grid) { grid_ = grid; }

    int32_t Columns() const override { return static_cast<int32_t>(grid_.DocumentColumns()); }
    int32_t Rows() const override { return static_cast<int32_t>(grid_.DocumentRows()); }
    bool Describe(int32_t, int32_t) override { return false; }
    int16_t Store(const transferbuffer::TransferLayout&, const uint8_t*) override
    {
        return hostlib::kHostErrorParameter;
    }

    int16_t Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer) override
    {
        for (int32_t y = layout.rect.top; y < layout.rect.bottom; ++y) {
            uint8_t* row = buffer + int64_t{y - layout.rect.top} * layout.rowStride;
            for (int64_t x = layout.rect.left; x < layout.rect.right;) {
                const cadrelune::GridPoint at = grid_.At(x, y);
                const int64_t end = std::min<int64_t>(layout.rect.right, std::max(at.runEnd, x + 1));
                const size_t bytes = static_cast<size_t>(end - x) * 4;
                uint8_t* to = row + (x - layout.rect.left) * 4;
                if (at.band != cadrelune::GridBand::frame) {
                    std::memset(to, 0, bytes);
                } else if (imageio::ReadFullyAt(fd_.Get(), to, bytes,
                                                at.frame * blockBytes_ + at.row * rowBytes_ + at.column * 4) !=
                           static_cast<int64_t>(bytes)) {
                    return cadrelune::kFileErrorIo;
                }
                x = end;
            }
        }
        return 0;
    }

private:
    util::UniqueFd fd_;
    std::string directory_;
    int64_t rowBytes_;
    int64_t blockBytes_;
    int64_t frames_ = 0;
    cadrelune::FrameGrid grid_;
};

// The output clip, its timing gathered as frames go in: written by the
// plug-in's save, from the first input's record with the new frame count.
class SequenceWriter {
public:
    SequenceWriter(const SessionOptions& session, const SequenceOutput& output, std::string label)
        : session_(session), output_(output), label_(std::move(label))
    {
    }

    // The first input's blocks set the clip's; the others must match.
    void Start(const std::string& clip, const cadrelune::TrailerRecord& r)
    {
        if (!staged_) {
            first_ = clip;
            record_ = r;
            // The target is checked before any frame is read.
            file_ = std::make_unique<OutputFile>(output_.clip, output_.target);
            staged_ = std::make_unique<StagedFrames>(DirectoryOf(output_.clip), r.frameWidth,
                                                     int32_t{r.frameHeight} + r.separatorRows);
            return;
        }
        if (r.frameWidth != record_.frameWidth || r.frameHeight != record_.frameHeight ||
            r.separatorRows != record_.separatorRows) {
            throw Failure(kExitFile, clip + ": its frames are " + Shape(r) + ", those of " + first_ + " " +
                                         Shape(record_) + "; clips of one frame size join");
        }
    }

    void Append(const uint8_t* block, int32_t ms)
    {
        staged_->Append(block);
        durations_.push_back(ms);
    }

    int32_t Frames() const { return static_cast<int32_t>(durations_.size()); }
    void AddTag(imageio::FrameTag tag) { tags_.push_back(std::move(tag)); }
    void TimingSeen() { timed_ = true; }
    void Discard()
    {
        if (file_) {
            file_->Discard();
        }
    }

    // Answers the exit code: 0, or 130 when the save was cancelled.
    int Finish()
    {
        if (!staged_ || staged_->Frames() == 0) {
            throw Failure(kExitUsage, "no frames to write");
        }
        if (const int code = Save(); code != kExitOk) {
            return code;
        }
        KeepTiming();
        return kExitOk;
    }

private:
    int Save()
    {
        cadrelune::TrailerRecord record = record_;
        record.frameCount = static_cast<int32_t>(staged_->Frames());
        cadrelune::DeriveGrid(record);
        staged_->SetGrid(cadrelune::KeptGrid(record));
        HostSession session(session_, label_);
        hostlib::Host& host = session.Host();
        host.SetDocument(staged_.get());
        const cadrelune::Handle handle = host.NewHandle(static_cast<int32_t>(sizeof record));
        std::memcpy(*handle, &record, sizeof record);
        host.Resources(cadrelune::kTrailerResourceType).push_back(handle);
        const int16_t result = host.Save(file_->Fd());
        session.Progress().Close();
        if (result == cadrelune::resultCancelled || Interrupted()) {
            return kExitCancelled;
        }
        if (result != 0) {
            throw Failure(ExitCodeOf(result, host.FailedSelector()),
                          file_->WithOutcome(ExplainResult(result, session.Context(output_.clip,
                                                                                   host.FailedSelector()))));
        }
        session.CheckContract();
        file_->Commit();
        return kExitOk;
    }

    void KeepTiming()
    {
        if (output_.fps > 0) {
            durations_.assign(durations_.size(), imageio::FrameMs(output_.fps));
            timed_ = true;
        }
        if (!timed_) {
            imageio::RemoveClipTiming(output_.clip);
            return;
        }
        imageio::ClipTiming timing;
        timing.durations = durations_;
        timing.tags = tags_;
        if (timing.tags.size() > imageio::kMostTags) {
            timing.tags.resize(imageio::kMostTags);
        }
        imageio::WriteClipTiming(output_.clip, timing, output_.target.sync);
    }

    static std::string Shape(const cadrelune::TrailerRecord& r)
    {
        return std::to_string(r.frameWidth) + " x " + std::to_string(r.frameHeight) + " with " +
               std::to_string(r.separatorRows) + " separator rows";
    }

    SessionOptions session_;
    SequenceOutput output_;
    std::string label_;
    std::unique_ptr<OutputFile> file_;
    std::unique_ptr<StagedFrames> staged_;
    std::string first_;
    cadrelune::TrailerRecord record_{};
    std::vector<int32_t> durations_;
    std::vector<imageio::FrameTag> tags_;
    bool timed_ = false;
};

// A tag of the input survives where its frames follow one another in the
// output, first to last (or last to first, played the other way).
void CarryTags(const std::vector<imageio::FrameTag>& tags, const std::vector<int32_t>& order, int32_t base,
               SequenceWriter& writer)
{
    for (const imageio::FrameTag& tag : tags) {
        const int32_t length = tag.to - tag.from + 1;
        for (size_t j = 0; j + static_cast<size_t>(length) <= order.size(); ++j) {
            const bool forward = order[j] == tag.from;
            if (!forward && order[j] != tag.to) {
                continue;
            }
            bool run = true;
            for (int32_t i = 0; run && i < length; ++i) {
                run = order[j + static_cast<size_t>(i)] == (forward ? tag.from + i : tag.to - i);
            }
            if (run) {
                imageio::FrameTag moved = tag;
                moved.from = base + static_cast<int32_t>(j);
                moved.to = moved.from + length - 1;
                if (!forward && tag.direction != "pingpong") {
                    moved.direction = tag.direction == "forward" ? "reverse" : "forward";
                }
                writer.AddTag(std::move(moved));
                break;
            }
        }
    }
}

// One input: its frames in the order asked, as they arrive or from where
// they waited.
int CopyInput(const SessionOptions& session, const SequenceInput& input, const std::string& label,
              const std::function<std::vector<int32_t>(int32_t)>& select, SequenceWriter& writer,
              const std::string& directory)
{
    std::vector<int32_t> order = input.order;
    std::vector<int32_t> lastUse;
    std::optional<imageio::ClipTiming> timing;
    std::unique_ptr<WaitingBlocks> waiting;
    size_t next = 0;
    const int32_t base = writer.Frames();
    const auto durationOf = [&timing](int32_t k) { return timing ? timing->durations[static_cast<size_t>(k)] : 100; };

    ClipFramesHandlers handlers;
    handlers.onRecord = [&](const cadrelune::TrailerRecord& r) {
        writer.Start(input.clip, r);
        if (select) {
            order = select(r.frameCount);
        } else if (order.empty()) {
            for (int32_t k = 0; k < r.frameCount; ++k) {
                order.push_back(k);
            }
        }
        if (int64_t{base} + static_cast<int64_t>(order.size()) > cadrelune::kMostFramesWritten) {
            throw Failure(kExitUsage, "the clip would have " + std::to_string(base + static_cast<int64_t>(order.size())) +
                                          " frames, more than " + std::to_string(cadrelune::kMostFramesWritten));
        }
        lastUse.assign(static_cast<size_t>(r.frameCount), -1);
        for (size_t i = 0; i < order.size(); ++i) {
            lastUse[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
        }
        timing = imageio::ReadClipTiming(input.clip, r.frameCount);
        if (timing) {
            writer.TimingSeen();
        }
        const int64_t blockBytes = cadrelune::ComputeGrid(r).blockBytes;
        waiting = std::make_unique<WaitingBlocks>(directory, static_cast<size_t>(blockBytes));
    };
    handlers.onFrame = [&](int32_t k, std::vector<uint8_t>& frame) {
        const uint8_t* block = frame.data();
        while (next < order.size() && (order[next] == k || waiting->Holds(order[next]))) {
            const int32_t f = order[next++];
            writer.Append(f == k ? block : waiting->Get(f), durationOf(f));
        }
        if (lastUse[static_cast<size_t>(k)] >= static_cast<int32_t>(next)) {
            waiting->Keep(k, block);
        }
    };
    const int code = ReadClipFrames(session, input.clip, label, handlers);
    if (code != kExitOk) {
        return code;
    }
    while (next < order.size()) {
        const int32_t f = order[next++];
        writer.Append(waiting->Get(f), durationOf(f));
    }
    if (timing) {
        CarryTags(timing->tags, order, base, writer);
    }
    return kExitOk;
}

} // namespace

std::vector<int32_t> ParseFrameList(const std::string& list, int32_t frames, const std::string& option)
{
    std::vector<int32_t> order;
    size_t at = 0;
    while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, comma - at);
        const size_t dash = item.find('-');
        const std::optional<int32_t> first = FrameNumber(item.substr(0, dash), frames);
        const std::optional<int32_t> last =
            dash == std::string::npos ? first : FrameNumber(item.substr(dash + 1), frames);
        if (!first || !last) {
            throw Failure(kExitUsage, option + " " + list + ": \"" + item + "\" is not a frame or range of frames "
                                      "0 to " + std::to_string(frames - 1) + " (N or N-M)");
        }
        const int32_t step = *first <= *last ? 1 : -1;
        for (int32_t k = *first;; k += step) {
            order.push_back(k);
            if (order.size() > static_cast<size_t>(cadrelune::kMostFramesWritten)) {
                throw Failure(kExitUsage, option + " " + list + ": more than " +
                                              std::to_string(cadrelune::kMostFramesWritten) + " frames");
            }
            if (k == *last) {
                break;
            }
        }
        at = comma + 1;
    }
    return order;
}

int WriteClipSequence(const SessionOptions& session, const std::vector<SequenceInput>& inputs,
                      const SequenceOutput& output, const std::string& label,
                      const std::function<std::vector<int32_t>(int32_t frames)>& select)
{
    SequenceWriter writer(session, output, label);
    try {
        int code = kExitOk;
        for (const SequenceInput& input : inputs) {
            code = CopyInput(session, input, label, select, writer, DirectoryOf(output.clip));
            if (code != kExitOk || Interrupted()) {
                break;
            }
        }
        if (code == kExitOk && !Interrupted()) {
            code = writer.Finish();
        }
        if (code != kExitOk || Interrupted()) {
            writer.Discard();
            std::fprintf(stderr, "cadrelune: cancelled; %s was not written\n", output.clip.c_str());
            return kExitCancelled;
        }
    } catch (...) {
        writer.Discard();
        throw;
    }
    return kExitOk;
}

} // namespace cli
