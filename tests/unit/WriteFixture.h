// Shared ground for the save tests: a kept trailer and a document painted
// from a clip's layout, an empty file to save into, and the file that the
// layout says must come out. The expected bytes come from ClipWriter, never
// from the plug-in.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "format/TrailerRecord.h"
#include "protocol/FourCC.h"
#include "hostlib/Host.h"
#include "support/ClipWriter.h"
#include "support/GridClip.h"

namespace write_fixture {

using testing_support::Clip;
using testing_support::AsSaved;
using testing_support::ClipShape;
using testing_support::GridClip;

// The kept record's memory form, field by field from the clip.
inline cadrelune::TrailerRecord KeptRecordOf(const GridClip& clip)
{
    cadrelune::TrailerRecord record{};
    record.signature = cadrelune::kTrailerSignature;
    record.frameCount = clip.shape.frameCount;
    record.reservedLong = clip.shape.reservedLong;
    record.frameWidth = clip.shape.frameWidth;
    record.frameHeight = clip.shape.frameHeight;
    record.separatorRows = clip.shape.separatorRows;
    record.reservedShort = clip.shape.reservedShort;
    record.columnGap = 10;
    record.gridRows = clip.gridRows;
    record.gridColumns = clip.gridColumns;
    std::memcpy(record.spareBytes, clip.shape.spareBytes, sizeof record.spareBytes);
    return record;
}

inline cadrelune::Handle HandleHolding(hostlib::Host& host, const cadrelune::TrailerRecord& record)
{
    const cadrelune::Handle handle = host.NewHandle(cadrelune::kTrailerBytes);
    std::memcpy(*handle, &record, sizeof record);
    return handle;
}

inline void GiveKeptRecord(hostlib::Host& host, const cadrelune::TrailerRecord& record)
{
    host.Block().keptRecord = HandleHolding(host, record);
}

inline void GiveTrailerResource(hostlib::Host& host, const cadrelune::TrailerRecord& record)
{
    host.Resources(cadrelune::kTrailerResourceType).push_back(HandleHolding(host, record));
}

// The host's document as opening the clip leaves it: frame k's block in its
// cell; gap bands and empty cells keep MemoryDocument::kUntouched.
inline void PaintDocument(hostlib::MemoryDocument& document, const GridClip& clip)
{
    document.Describe(clip.DocumentColumns(), clip.DocumentRows());
    for (int32_t k = 0; k < clip.shape.frameCount; ++k) {
        const std::vector<uint8_t> block = testing_support::FrameBlock(clip.shape, k);
        const size_t rowBytes = static_cast<size_t>(clip.shape.frameWidth) * 4;
        for (int32_t y = 0; y < clip.BlockHeight(); ++y) {
            std::memcpy(document.Pixel(clip.CellLeft(k), clip.CellTop(k) + y), &block[y * rowBytes], rowBytes);
        }
    }
}

// A save-ready host: kept record given and the document painted.
inline void PrepareSave(hostlib::Host& host, const GridClip& clip)
{
    GiveKeptRecord(host, KeptRecordOf(clip));
    PaintDocument(host.OwnDocument(), clip);
}

// An empty file open for writing at its first byte, removed at the end.
class OutputFile {
public:
    explicit OutputFile(const std::string& name) : path_(testing_support::TempPath(name))
    {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_LARGEFILE, 0644);
        EXPECT_GE(fd_, 0) << path_;
    }
    ~OutputFile()
    {
        close(fd_);
        unlink(path_.c_str());
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int Descriptor() const { return fd_; }
    std::vector<uint8_t> Bytes() const { return testing_support::ReadFile(path_); }

private:
    std::string path_;
    int fd_ = -1;
};

// Compares two files without printing megabytes: the sizes, then the first
// byte that differs.
inline ::testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected)
{
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure() << "file is " << actual.size() << " bytes, expected " << expected.size();
    }
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin());
    if (diff.first != actual.end()) {
        return ::testing::AssertionFailure() << "first difference at byte " << (diff.first - actual.begin()) << ": "
                                             << int{*diff.first} << " instead of " << int{*diff.second};
    }
    return ::testing::AssertionSuccess();
}

// The rectangles the host was asked to fill while writing: the one write start
// left, then every advanceTransfer of write continue.
inline std::vector<cadrelune::Rect16> WriteRects(const hostlib::Host& host)
{
    std::vector<cadrelune::Rect16> rects;
    for (const hostlib::TransferRecord& t : host.Transfers()) {
        if (t.selector == 14 || t.selector == 15) {
            rects.push_back(t.layout.rect);
        }
    }
    return rects;
}

// The byte counts of every FSWrite, in order.
inline std::vector<int64_t> WriteCounts(const hostlib::Host& host)
{
    std::vector<int64_t> counts;
    for (const hostlib::CallRecord& c : host.CallsNamed("FSWrite")) {
        counts.push_back(c.args[1]);
    }
    return counts;
}

// The chunks in which a clip's frames must be asked for: each cell from its
// top, chunkRows at a time, the last chunk ending at the cell's bottom.
inline std::vector<cadrelune::Rect16> ExpectedChunks(const GridClip& clip, int32_t chunkRows)
{
    std::vector<cadrelune::Rect16> rects;
    for (int32_t k = 0; k < clip.shape.frameCount; ++k) {
        const int32_t bottom = clip.CellTop(k) + clip.BlockHeight();
        for (int32_t top = clip.CellTop(k); top < bottom; top += chunkRows) {
            rects.push_back({static_cast<int16_t>(top), static_cast<int16_t>(clip.CellLeft(k)),
                             static_cast<int16_t>(std::min(top + chunkRows, bottom)),
                             static_cast<int16_t>(clip.CellLeft(k) + clip.shape.frameWidth)});
        }
    }
    return rects;
}

} // namespace write_fixture

// Rectangles compared and printed in the tests' messages.
namespace cadrelune {

inline bool operator==(const Rect16& a, const Rect16& b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

inline std::ostream& operator<<(std::ostream& out, const Rect16& r)
{
    return out << "(" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << ")";
}

} // namespace cadrelune
