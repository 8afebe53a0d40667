// An image of 4-byte pixels stored row after row in a file (a PAM's rows, or
// a temporary file), moved through at most two bands of whole rows held in
// memory, so that transfers of cells and gap bands become one large read or
// write per band instead of one per row.
//
// Bands are fixed slices of the rows (band k holds rows k x BandRows() to
// (k + 1) x BandRows()), and a transfer touches one or two of them: a cell row
// of the document that straddles a band boundary is held whole by the two
// slots. The band height is settled by the first transfer: a whole multiple of
// its height when that fits, so that the bands of a grid's cell rows line up
// with the cells. A transfer taller than a band goes straight to the file row by row.
// Any order of transfers works; a band evicted and needed again is written and
// read back. Pixels never stored read as zero, in memory and in the file. An
// existing image is read with pread, never mapped: a file that another
// process cuts short then fails the read with a message instead of killing
// the program with SIGBUS. Storing into one on a file opened read-only
// throws. A band that is
// done goes to the file on a thread of its own while the next one fills (one
// band at a time, so at most three are held); a failed write shows at the
// next call or at Flush.
//
// A gap band beside tall cells is itself taller than a band, and row by row
// it would cost one tiny write per row. A small transfer that goes straight
// to the file is therefore deferred (copied) until the next call: when that
// is a transfer of the same rows starting at its right edge, as the next cell
// is, each row of both goes out in one write (pwritev); otherwise the deferred
// rows go out on their own first.
//
// I/O errors throw std::runtime_error naming the file and the cause.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transferbuffer/TransferLayout.h"
#include "util/AlignedBytes.h"

namespace imageio {

class BandedRaster {
public:
    enum class Contents {
        fresh,    // the rows are to be written; what the file holds there is ignored
        existing, // the file holds every row already
    };

    // The rows start at dataOffset in fd (which stays the caller's); the two
    // bands together take at most memoryBytes (at least one row each).
    BandedRaster(int fd, std::string path, int64_t dataOffset, int32_t columns, int32_t rows, int64_t memoryBytes,
                 Contents contents);
    ~BandedRaster();
    BandedRaster(const BandedRaster&) = delete;
    BandedRaster& operator=(const BandedRaster&) = delete;

    int32_t Columns() const { return columns_; }
    int32_t Rows() const { return rows_; }
    int32_t BandRows() const { return bandRows_; }

    // The transfer's pixels into the raster, or out of it into the buffer, in
    // the buffer layout the plug-in described. The rectangle must lie inside.
    void Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer);
    void Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer);

    // Writes what the bands hold and makes the file as long as the raster, so
    // that rows never stored read as zero bytes.
    void Flush();

    // Rows above `first` are no longer needed (a PNG writer has taken them):
    // the bands that lie wholly above it are dropped without being written.
    // Their memory is the first to be reused, while it is in the cache; with
    // a reuse guard, that of the band forgotten first, which the guard has
    // the least to wait for.
    void Forget(int32_t first);

    // Rows first to first + count in place, completed (zero where nothing
    // was stored), when one band in memory holds them all; else null. They
    // stay there until their band's memory takes other rows, which waits for
    // the guard first.
    const uint8_t* HeldRows(int32_t first, int32_t count);
    // Called with the end row of a band whose memory is about to take other
    // rows (or go to the file): for a PNG writer that codes the rows where
    // they lie, to finish with them first.
    void SetReuseGuard(std::function<void(int32_t end)> guard) { reuseGuard_ = std::move(guard); }

private:
    struct Slot {
        int32_t band = -1;
        bool dirty = false;
        uint64_t used = 0;
        util::AlignedBytes pixels;
        uint8_t* rows = nullptr; // the band's first row
        // Per row: the pixels from 0 up to this column hold data; the rest are
        // not yet set (a band's fresh rows need no clearing when transfers
        // fill them left to right, as cells and gap bands do).
        std::vector<int32_t> filled;
        int32_t forgottenEnd = 0; // the end row of the band forgotten in this memory, until it is reused
    };

    Slot& SlotFor(int32_t band);
    void Load(Slot& slot, int32_t band);
    void Evict(Slot& slot);
    void CompleteRow(Slot& slot, int32_t row);
    void SettleBands(int32_t transferRows);
    void Direct(const transferbuffer::TransferLayout& layout, uint8_t* buffer, bool store);
    void ClearBandsOver(const cadrelune::Rect16& rect, bool store);
    void StoreDirect(const transferbuffer::TransferLayout& layout, const uint8_t* buffer);
    // The deferred transfer's rows into the file, on their own.
    void WriteDeferred();
    // The band writer: queues a band's rows, waits until all queued rows are
    // in the file, and rethrows the first failure.
    void WriteBehind(util::AlignedBytes&& rows, size_t bytes, int64_t offset);
    void WaitForWrites();
    void ThrowIfWriteFailed();
    void WriterLoop();
    int32_t BandTop(int32_t band) const { return band * bandRows_; }
    int32_t BandHeight(int32_t band) const;
    int64_t RowOffset(int32_t row) const { return dataOffset_ + int64_t{row} * rowBytes_; }

    int fd_;
    std::string path_;
    int64_t dataOffset_;
    int32_t columns_;
    int32_t rows_;
    int64_t rowBytes_;
    int32_t bandRows_;
    bool bandsSettled_ = false;
    int32_t writtenRows_; // rows below this may hold data in the file
    bool existing_;        // the file holds every row: a short read means it was cut
    bool readOnly_ = false;
    uint64_t clock_ = 0;
    std::array<Slot, 2> slots_;
    std::function<void(int32_t)> reuseGuard_;

    // A small packed transfer taller than a band, not yet in the file: its
    // rectangle and its rows, packed.
    struct Deferred {
        cadrelune::Rect16 rect{};
        std::vector<uint8_t> rows;
        bool Empty() const { return rows.empty(); }
    };
    Deferred deferred_;

    struct Write {
        util::AlignedBytes rows;
        size_t bytes = 0;
        int64_t offset = 0;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Write> writes_; // at most one waits or is being written
    bool writing_ = false;
    bool stopping_ = false;
    std::string writeError_;
    util::AlignedBytes spare_; // the buffer that came back from the last write
    std::thread writer_;
};

} // namespace imageio
