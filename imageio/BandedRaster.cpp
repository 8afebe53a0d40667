#include "imageio/BandedRaster.h"

#include "imageio/FileIo.h"
#include "imageio/TargetFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imageio {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error)
{
    throw std::runtime_error("cannot " + what + " " + path + ": " + WriteErrorText(error));
}

void WriteAt(int fd, const uint8_t* data, size_t count, int64_t offset, const std::string& path)
{
    if (!WriteFullyAt(fd, data, count, offset)) {
        Fail("write", path, errno);
    }
}

// The most a deferred transfer copies (and never more than a band): a gap band
// of 10 columns beside cells of 32767 rows takes 1.3 MB.
constexpr size_t kDeferredBytes = size_t{4} << 20;

// Bytes past the end of the file read as zero (rows never written), unless
// the file must hold them: then it was cut short by another process.
void ReadAt(int fd, uint8_t* data, size_t count, int64_t offset, const std::string& path, bool mustExist)
{
    const int64_t got = ReadFullyAt(fd, data, count, offset);
    if (got < 0) {
        Fail("read", path, errno);
    }
    if (static_cast<size_t>(got) == count) {
        return;
    }
    // A negative count was handled above, so what is left is a read that met the end of the file
    // early.
    if (mustExist) {
        throw std::runtime_error("cannot read " + path + ": the file ends at byte " + std::to_string(offset + got) +
                                 ", inside its image (was it cut short while being read?)");
    }
    std::memset(data + got, 0, count - static_cast<size_t>(got));
}

// The rows first to end of a transfer, as a transfer of their own whose top
// row is `top` of a raster that starts at row `origin`.
transferbuffer::TransferLayout Slice(const transferbuffer::TransferLayout& layout, int32_t first, int32_t end, int32_t origin)
{
    transferbuffer::TransferLayout s = layout;
    s.rect.top = static_cast<int16_t>(first - origin);
    s.rect.bottom = static_cast<int16_t>(end - origin);
    return s;
}

} // namespace

BandedRaster::BandedRaster(int fd, std::string path, int64_t dataOffset, int32_t columns, int32_t rows,
                           int64_t memoryBytes, Contents contents)
    : fd_(fd), path_(std::move(path)), dataOffset_(dataOffset), columns_(columns), rows_(rows),
      rowBytes_(int64_t{columns} * 4), writtenRows_(contents == Contents::existing ? rows : 0),
      existing_(contents == Contents::existing)
{
    // The messages use path_, because path has been moved from by now.
    if (columns < 1 || rows < 1 || dataOffset < 0) {
        throw std::runtime_error("cannot hold " + path_ + ": an image of " + std::to_string(columns) + " x " +
                                 std::to_string(rows) + " pixels");
    }
    // A band takes at most half the memory allowed, but no less than one row and no more than the
    // image. With 16 MiB and 1920 columns that is 8388608 / 7680 = 1092 rows, cut to 1080 for an
    // image of that height.
    bandRows_ = static_cast<int32_t>(std::clamp<int64_t>(memoryBytes / 2 / rowBytes_, 1, rows));
    readOnly_ = contents == Contents::existing && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
}

BandedRaster::~BandedRaster()
{
    if (writer_.joinable()) {
        {
            // Set under the lock, so the writer cannot miss the change between testing its
            // condition and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }
}

void BandedRaster::WriterLoop()
{
    for (;;) {
        Write w;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !writes_.empty(); });
            // Empty after the wait means stopping. Writes still queued are carried out first, so
            // the destructor's join waits for them.
            if (writes_.empty()) {
                return;
            }
            w = std::move(writes_.front());
            writes_.pop_front();
            // The write has left the queue but is not yet in the file; without this flag, waiting
            // threads would take the queue as finished.
            writing_ = true;
        }
        std::string error;
        try {
            WriteAt(fd_, w.rows.data(), w.bytes, w.offset, path_);
        } catch (const std::exception& e) {
            // An exception leaving the thread's function would end the program, so its text is
            // kept for the caller's thread to throw.
            error = e.what();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            writing_ = false;
            // The first error stays and is not cleared, so later calls keep failing with the
            // original cause.
            if (writeError_.empty()) {
                writeError_ = error;
            }
            // The buffer is handed back for Load to use again, which saves allocating one for each
            // band.
            spare_ = std::move(w.rows);
        }
        changed_.notify_all();
    }
}

void BandedRaster::WriteBehind(util::AlignedBytes&& rows, size_t bytes, int64_t offset)
{
    if (!writer_.joinable()) {
        writer_ = std::thread([this] { WriterLoop(); });
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return writes_.empty() && !writing_; });
        writes_.push_back(Write{std::move(rows), bytes, offset});
    }
    changed_.notify_all();
}

void BandedRaster::ThrowIfWriteFailed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!writeError_.empty()) {
        throw std::runtime_error(writeError_);
    }
}

void BandedRaster::WaitForWrites()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return writes_.empty() && !writing_; });
    if (!writeError_.empty()) {
        throw std::runtime_error(writeError_);
    }
}

void BandedRaster::SettleBands(int32_t transferRows)
{
    // The first transfer's height trims the band to a multiple of it: 1092 rows and transfers of
    // 100 give 1000, so transfers of that height in step with the bands do not straddle two. This
    // happens once, before any band is loaded, because band numbers depend on bandRows_.
    if (!bandsSettled_ && transferRows <= bandRows_) {
        bandRows_ = std::min(rows_, bandRows_ / transferRows * transferRows);
    }
    bandsSettled_ = true;
}

// The last band may be shorter: 1080 rows in bands of 500 leave it 80.
int32_t BandedRaster::BandHeight(int32_t band) const { return std::min(bandRows_, rows_ - BandTop(band)); }

BandedRaster::Slot& BandedRaster::SlotFor(int32_t band)
{
    // An empty or forgotten slot before one that holds rows; the least
    // recently used of either.
    const auto before = [](const Slot& a, const Slot& b) {
        return (a.band >= 0) != (b.band >= 0) ? a.band < 0 : a.used < b.used;
    };
    Slot* victim = &slots_[0];
    for (Slot& s : slots_) {
        if (s.band == band) {
            s.used = ++clock_;
            return s;
        }
        if (before(s, *victim)) {
            victim = &s;
        }
    }
    Evict(*victim);
    Load(*victim, band);
    victim->used = ++clock_;
    return *victim;
}

void BandedRaster::Load(Slot& slot, int32_t band)
{
    const int32_t top = BandTop(band);
    const int32_t height = BandHeight(band);
    if (slot.forgottenEnd > 0) {
        if (reuseGuard_) {
            reuseGuard_(slot.forgottenEnd);
        }
        slot.forgottenEnd = 0;
    }
    slot.filled.assign(static_cast<size_t>(bandRows_), 0);
    if (slot.pixels.data() == nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.pixels = std::move(spare_);
    }
    slot.pixels.Reserve(static_cast<size_t>(bandRows_) * static_cast<size_t>(rowBytes_));
    slot.rows = slot.pixels.data();
    const int32_t stored = std::clamp(writtenRows_ - top, 0, height);
    if (stored > 0) {
        WaitForWrites(); // those rows may still be on their way to the file
        ReadAt(fd_, slot.rows, static_cast<size_t>(stored * rowBytes_), RowOffset(top), path_, existing_);
        std::fill(slot.filled.begin(), slot.filled.begin() + stored, columns_);
    }
    slot.band = band;
    slot.dirty = false;
}

void BandedRaster::CompleteRow(Slot& slot, int32_t row)
{
    // The row counts from the top of the band. The rest of it is cleared late, so that rows stored
    // in full are not zeroed first for nothing.
    int32_t& filled = slot.filled[static_cast<size_t>(row)];
    if (filled < columns_) {
        std::memset(slot.rows + row * rowBytes_ + int64_t{filled} * 4, 0,
                    static_cast<size_t>(columns_ - filled) * 4);
        filled = columns_;
    }
}

void BandedRaster::Evict(Slot& slot)
{
    if (slot.band < 0 || !slot.dirty) {
        return;
    }
    const int32_t height = BandHeight(slot.band);
    if (reuseGuard_) {
        reuseGuard_(BandTop(slot.band) + height);
    }
    for (int32_t r = 0; r < height; ++r) {
        CompleteRow(slot, r);
    }
    writtenRows_ = std::max(writtenRows_, BandTop(slot.band) + height);
    // The band's memory goes with its rows to the writer; the slot is empty.
    WriteBehind(std::move(slot.pixels), static_cast<size_t>(height * rowBytes_), RowOffset(BandTop(slot.band)));
    slot.rows = nullptr;
    slot.band = -1;
    slot.used = 0;
    slot.dirty = false;
}

void BandedRaster::Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer)
{
    if (!transferbuffer::RectInside(layout.rect, columns_, rows_)) {
        throw std::runtime_error("cannot write " + path_ + ": a transfer outside the image");
    }
    ThrowIfWriteFailed();
    if (readOnly_) {
        throw std::runtime_error("cannot write " + path_ + ": it is open for reading only");
    }
    SettleBands(layout.Rows());
    if (layout.Rows() > bandRows_ && layout.IsPacked()) {
        StoreDirect(layout, buffer);
        return;
    }
    WriteDeferred();
    if (layout.Rows() > bandRows_) {
        Direct(layout, const_cast<uint8_t*>(buffer), true);
        return;
    }
    const bool packed = layout.IsPacked();
    for (int32_t first = layout.rect.top; first < layout.rect.bottom;) {
        const int32_t band = first / bandRows_;
        const int32_t end = std::min<int32_t>(layout.rect.bottom, BandTop(band) + bandRows_);
        Slot& slot = SlotFor(band);
        for (int32_t r = first - BandTop(band); r < end - BandTop(band); ++r) {
            int32_t& filled = slot.filled[static_cast<size_t>(r)];
            if (packed && layout.rect.left <= filled) {
                filled = std::max<int32_t>(filled, layout.rect.right);
            } else {
                CompleteRow(slot, r);
            }
        }
        transferbuffer::CopyFromBuffer(Slice(layout, first, end, BandTop(band)),
                                buffer + int64_t{first - layout.rect.top} * layout.rowStride, slot.rows,
                                rowBytes_);
        slot.dirty = true;
        first = end;
    }
}

void BandedRaster::Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer)
{
    if (!transferbuffer::RectInside(layout.rect, columns_, rows_)) {
        throw std::runtime_error("cannot read " + path_ + ": a transfer outside the image");
    }
    ThrowIfWriteFailed();
    WriteDeferred();
    SettleBands(layout.Rows());
    if (layout.Rows() > bandRows_) {
        Direct(layout, buffer, false);
        return;
    }
    for (int32_t first = layout.rect.top; first < layout.rect.bottom;) {
        const int32_t band = first / bandRows_;
        const int32_t end = std::min<int32_t>(layout.rect.bottom, BandTop(band) + bandRows_);
        Slot& slot = SlotFor(band);
        for (int32_t r = first - BandTop(band); r < end - BandTop(band); ++r) {
            CompleteRow(slot, r);
        }
        transferbuffer::CopyToBuffer(Slice(layout, first, end, BandTop(band)), slot.rows, rowBytes_,
                              buffer + int64_t{first - layout.rect.top} * layout.rowStride);
        first = end;
    }
}

// Before rows go straight to the file: the bands over them go to the file
// first (and are dropped when the file is about to change under them), and
// rows on their way there land before these.
void BandedRaster::ClearBandsOver(const cadrelune::Rect16& rect, bool store)
{
    for (Slot& s : slots_) {
        if (s.band >= 0 && BandTop(s.band) < rect.bottom && BandTop(s.band) + bandRows_ > rect.top) {
            Evict(s);
            if (store) {
                s.band = -1;
                s.used = 0;
            }
        }
    }
    WaitForWrites();
}

// A packed transfer taller than a band, row by row into the file. A small one
// is deferred to the next call; the deferred one's rows, when they end where
// these start, go out with them, a write per row for both.
void BandedRaster::StoreDirect(const transferbuffer::TransferLayout& layout, const uint8_t* buffer)
{
    const bool joins = !deferred_.Empty() && deferred_.rect.top == layout.rect.top &&
                       deferred_.rect.bottom == layout.rect.bottom && deferred_.rect.right == layout.rect.left;
    if (!joins) {
        WriteDeferred();
    }
    ClearBandsOver(layout.rect, true);
    const size_t bytes = static_cast<size_t>(layout.Columns()) * 4;
    const size_t rowsBytes = bytes * static_cast<size_t>(layout.Rows());
    if (!joins && rowsBytes <= std::min<size_t>(kDeferredBytes, static_cast<size_t>(bandRows_ * rowBytes_))) {
        deferred_.rect = layout.rect;
        deferred_.rows.resize(rowsBytes);
        for (int32_t r = 0; r < layout.Rows(); ++r) {
            std::memcpy(deferred_.rows.data() + static_cast<size_t>(r) * bytes, buffer + int64_t{r} * layout.rowStride,
                        bytes);
        }
        return;
    }
    const size_t deferredBytes = joins ? static_cast<size_t>(deferred_.rect.right - deferred_.rect.left) * 4 : 0;
    for (int32_t r = 0; r < layout.Rows(); ++r) {
        const int64_t at = RowOffset(layout.rect.top + r) + int64_t{layout.rect.left} * 4;
        const uint8_t* line = buffer + int64_t{r} * layout.rowStride;
        if (joins && !WriteBothAt(fd_, deferred_.rows.data() + static_cast<size_t>(r) * deferredBytes, deferredBytes, line,
                                  bytes, at - static_cast<int64_t>(deferredBytes))) {
            Fail("write", path_, errno);
        }
        if (!joins) {
            WriteAt(fd_, line, bytes, at, path_);
        }
    }
    deferred_.rows.clear();
    writtenRows_ = std::max<int32_t>(writtenRows_, layout.rect.bottom);
}

void BandedRaster::WriteDeferred()
{
    if (deferred_.Empty()) {
        return;
    }
    const size_t bytes = static_cast<size_t>(deferred_.rect.right - deferred_.rect.left) * 4;
    for (int32_t y = deferred_.rect.top; y < deferred_.rect.bottom; ++y) {
        WriteAt(fd_, deferred_.rows.data() + static_cast<size_t>(y - deferred_.rect.top) * bytes, bytes,
                RowOffset(y) + int64_t{deferred_.rect.left} * 4, path_);
    }
    deferred_.rows.clear();
    writtenRows_ = std::max<int32_t>(writtenRows_, deferred_.rect.bottom);
}

// Any other transfer taller than a band: row by row between the buffer and
// the file, a stored row of another layout read, changed and written back.
void BandedRaster::Direct(const transferbuffer::TransferLayout& layout, uint8_t* buffer, bool store)
{
    ClearBandsOver(layout.rect, store);
    const int32_t columns = layout.Columns();
    const size_t bytes = static_cast<size_t>(columns) * 4;
    std::vector<uint8_t> row;
    const bool packed = layout.IsPacked();
    transferbuffer::TransferLayout one = layout;
    one.rect = {0, 0, 1, static_cast<int16_t>(columns)};
    for (int32_t r = 0; r < layout.Rows(); ++r) {
        const int32_t y = layout.rect.top + r;
        const int64_t at = RowOffset(y) + int64_t{layout.rect.left} * 4;
        uint8_t* line = buffer + int64_t{r} * layout.rowStride;
        uint8_t* into = line;
        if (!packed) {
            row.resize(bytes);
            into = row.data();
        }
        if (y < writtenRows_) {
            ReadAt(fd_, into, bytes, at, path_, existing_);
        } else {
            std::memset(into, 0, bytes);
        }
        if (packed) {
            continue; // fetched straight into the buffer
        }
        if (store) {
            transferbuffer::CopyFromBuffer(one, line, row.data(), int64_t{columns} * 4);
            WriteAt(fd_, row.data(), bytes, at, path_);
        } else {
            transferbuffer::CopyToBuffer(one, row.data(), int64_t{columns} * 4, line);
        }
    }
    if (store) {
        writtenRows_ = std::max<int32_t>(writtenRows_, layout.rect.bottom);
    }
}

void BandedRaster::Forget(int32_t first)
{
    for (Slot& s : slots_) {
        if (s.band >= 0 && BandTop(s.band) + BandHeight(s.band) <= first) {
            s.forgottenEnd = BandTop(s.band) + BandHeight(s.band);
            s.band = -1;
            s.dirty = false;
            if (!reuseGuard_) {
                s.used = 0;
            }
        }
    }
}

const uint8_t* BandedRaster::HeldRows(int32_t first, int32_t count)
{
    if (count < 1 || first < 0 || first + count > rows_ || !bandsSettled_) {
        return nullptr;
    }
    const int32_t band = first / bandRows_;
    if (first + count > BandTop(band) + BandHeight(band)) {
        return nullptr;
    }
    for (Slot& s : slots_) {
        if (s.band == band) {
            for (int32_t r = first - BandTop(band); r < first + count - BandTop(band); ++r) {
                CompleteRow(s, r);
            }
            return s.rows + int64_t{first - BandTop(band)} * rowBytes_;
        }
    }
    return nullptr;
}

void BandedRaster::Flush()
{
    WriteDeferred();
    for (Slot& s : slots_) {
        Evict(s);
    }
    WaitForWrites();
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
        Fail("inspect", path_, errno);
    }
    const int64_t size = RowOffset(rows_);
    if (static_cast<int64_t>(st.st_size) < size && ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        Fail("extend", path_, errno);
    }
}

} // namespace imageio
