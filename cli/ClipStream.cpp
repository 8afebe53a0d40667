#include "cli/ClipStream.h"

#include <algorithm>
#include <cstring>

#include "cli/ExitCodes.h"
#include "format/Grid.h"
#include "format/TrailerBytes.h"
#include "format/TrailerCheck.h"

namespace cli {

ClipStream::ClipStream(const std::string& path, int32_t frameWidth, int32_t frameHeight, int32_t separatorRows,
                       const imageio::TargetOptions& target)
    : output_(path, target), rowBytes_(int64_t{frameWidth} * 4), blockRows_(frameHeight + separatorRows)
{
    if (!cadrelune::NewRecord(1, frameWidth, frameHeight, separatorRows, record_)) {
        throw Failure(kExitUsage, "frame width, height and separator rows are 16-bit values: at most 32767");
    }
    if (const auto problem = hostlib::LayoutProblem(record_)) {
        throw Failure(kExitUsage, "new: cannot make that clip: " + *problem);
    }
    // Even one frame of this size may be past what the format addresses:
    // said in the words of that rule before a frame's memory is asked for.
    if (const auto problem = hostlib::ExtentProblem(record_)) {
        throw Failure(kExitFile, "new: cannot make a clip of " + std::to_string(frameWidth) + " x " +
                                     std::to_string(frameHeight) + " frames: " + *problem);
    }
    // Rows gather in a buffer of about 4 MiB between writes.
    const int64_t chunkRows = std::max<int64_t>(1, (int64_t{4} << 20) / rowBytes_);
    chunk_.resize(static_cast<size_t>(chunkRows * rowBytes_));
}

void ClipStream::AppendRows(const uint8_t* rows, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // Asked once per block, before its first row is taken. Calls need not line up with blocks,
        // as rowsInBlock_ carries over between them.
        if (rowsInBlock_ == 0) {
            CheckRoomFor(frames_ + 1);
        }
        std::memcpy(chunk_.data() + filled_, rows + static_cast<int64_t>(i) * rowBytes_,
                    static_cast<size_t>(rowBytes_));
        filled_ += static_cast<size_t>(rowBytes_);
        if (filled_ == chunk_.size()) {
            Flush();
            output_.Writeback();
        }
        if (++rowsInBlock_ == blockRows_) {
            rowsInBlock_ = 0;
            ++frames_;
        }
    }
}

uint8_t* ClipStream::RoomFor(int32_t count)
{
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(rowBytes_);
    if (bytes > chunk_.size()) {
        return nullptr;
    }
    if (filled_ + bytes > chunk_.size()) {
        Flush();
        output_.Writeback();
    }
    return chunk_.data() + filled_;
}

void ClipStream::CommitRows(int32_t count)
{
    if (rowsInBlock_ == 0) {
        CheckRoomFor(frames_ + 1);
    }
    filled_ += static_cast<size_t>(count) * static_cast<size_t>(rowBytes_);
    rowsInBlock_ += count;
    frames_ += rowsInBlock_ / blockRows_;
    rowsInBlock_ %= blockRows_;
}

// Refused at the frame that would pass a limit, not after the whole clip
// was written, in the words of the rule it would break.
void ClipStream::CheckRoomFor(int32_t frames)
{
    cadrelune::TrailerRecord record = record_;
    record.frameCount = frames;
    if (const auto problem = hostlib::ExtentProblem(record)) {
        // The message numbers frames from 0, so the first frame is frame 0.
        throw Failure(kExitFile, "frame " + std::to_string(frames - 1) + " cannot be added: " + *problem);
    }
}

int32_t ClipStream::MostFrames(int32_t cap) const
{
    // One block always fits (the constructor checked it); the rule only
    // tightens as blocks are added.
    int32_t fits = 1;
    int32_t passes = cap + 1;
    while (passes - fits > 1) {
        const int32_t middle = fits + (passes - fits) / 2;
        cadrelune::TrailerRecord record = record_;
        record.frameCount = middle;
        (hostlib::ExtentProblem(record) ? passes : fits) = middle;
    }
    return std::min(fits, cap);
}

void ClipStream::TakeWrittenBlocks(int32_t frames)
{
    if (frames_ != 0 || filled_ != 0 || written_ != 0) {
        throw Failure(kExitUsage, "blocks written by a helper must be the clip's first");
    }
    const int32_t most = MostFrames(frames);
    if (most < frames) {
        CheckRoomFor(most + 1);
    }
    frames_ = frames;
    written_ = int64_t{frames} * blockRows_ * rowBytes_;
}

// The buffer goes to the file in writes of this size. A larger write lets the
// kernel take page-cache pages in larger blocks at a time, and on a virtual
// machine that hands freed memory back to its host those blocks are the ones
// the host took back: each of their pages then costs a fault in the host, and
// a clip's write took up to five times as long as in smaller writes.
constexpr size_t kWriteBytes = size_t{256} << 10;

void ClipStream::Flush()
{
    for (size_t done = 0; done < filled_; done += kWriteBytes) {
        const size_t bytes = std::min(kWriteBytes, filled_ - done);
        output_.WriteAt(chunk_.data() + done, bytes, written_ + static_cast<int64_t>(done));
    }
    written_ += static_cast<int64_t>(filled_);
    filled_ = 0;
}

void ClipStream::Finish()
{
    if (frames_ == 0 || rowsInBlock_ != 0) {
        throw Failure(kExitUsage, frames_ == 0 ? "no frames to write" : "the last frame block is incomplete");
    }
    // The remaining rows must go out first, because the tail is placed at written_, which Flush
    // advances.
    Flush();
    record_.frameCount = frames_;
    cadrelune::DeriveGrid(record_);
    std::vector<uint8_t> tail(static_cast<size_t>(cadrelune::WrittenTailBytes(record_)));
    cadrelune::EncodeTail(record_, tail.data());
    output_.WriteAt(tail.data(), tail.size(), written_);
    output_.Commit();
}

} // namespace cli
