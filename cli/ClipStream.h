// A clip written front to back as its frame blocks come, for hosts that make
// clips without the plug-in: the blocks, then the tail and the trailer once
// the last block is in, so that the frame count need not be known at the
// start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/ClipFile.h"
#include "cli/OutputFile.h"

namespace cli {

class ClipStream {
public:
    // Every block is frameWidth x (frameHeight + separatorRows) pixels;
    // throws Failure (usage) when no clip has such blocks.
    ClipStream(const std::string& path, int32_t frameWidth, int32_t frameHeight, int32_t separatorRows,
               const imageio::TargetOptions& target = {});

    int64_t RowBytes() const { return rowBytes_; }
    int32_t BlockRows() const { return blockRows_; }
    int32_t Frames() const { return frames_; }

    // The next rows of the current block, rowBytes apart; a block is complete
    // once BlockRows() rows came. Throws Failure when the blocks would pass
    // what the format addresses.
    void AppendRows(const uint8_t* rows, int32_t count);
    // Room in the write buffer for the next count rows, for a source to
    // decode into in place of a buffer and a copy of its own; null when they
    // do not fit in it. CommitRows(count) then takes them, or throws as
    // AppendRows does.
    uint8_t* RoomFor(int32_t count);
    void CommitRows(int32_t count);
    // The clip's file, for a helper that writes bare frame blocks into it
    // itself from its start, in place of AppendRows.
    int Fd() const { return output_.Fd(); }
    // Starts the disk writes of what a helper wrote through Fd() so far, as
    // AppendRows does for its own (with sync, the sync before the rename
    // then waits only for the last stretch).
    void Writeback() { output_.Writeback(); }
    // The most blocks, up to `cap`, that stay within what the format
    // addresses.
    int32_t MostFrames(int32_t cap) const;
    // Takes the file's first `frames` blocks as written through Fd(); throws
    // Failure as AppendRows would at the first block past what the format
    // addresses.
    void TakeWrittenBlocks(int32_t frames);
    // Throws the Failure that the clip's own write at `offset` meets (a full
    // disk, a size limit), to say why a helper's write failed; returns when
    // the file can grow there.
    void CheckGrowthAt(int64_t offset) const { output_.CheckRoomAt(offset); }
    // Writes what is held, the tail and the trailer, and renames the file
    // into place. Throws Failure when no frame came or a block is partial.
    void Finish();
    // Leaves no file behind.
    void Discard() { output_.Discard(); }

private:
    void Flush();
    void CheckRoomFor(int32_t frames);

    OutputFile output_;
    cadrelune::TrailerRecord record_{};
    int64_t rowBytes_;
    int32_t blockRows_;
    int32_t frames_ = 0;
    int32_t rowsInBlock_ = 0;
    std::vector<uint8_t> chunk_;
    size_t filled_ = 0;
    int64_t written_ = 0;
};

} // namespace cli
