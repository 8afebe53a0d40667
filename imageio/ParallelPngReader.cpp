#include "imageio/ParallelPngReader.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "imageio/FileIo.h"
#include "imageio/PngInflate.h"
#include "imageio/PngKernels.h"
#include "imageio/PngPieceIndex.h"
#include "imageio/WorkerThreads.h"

namespace imageio {

namespace {

constexpr uint32_t kMaxChunkBytes = 0x7FFFFFFFu;
// A piece's rows are held whole; an index whose pieces would need more than
// this (or more than deflate's best ratio of its bytes) is not followed.
constexpr uint64_t kMaxPieceBytes = uint64_t{64} << 20;
constexpr uint64_t kMostInflation = 1032;
constexpr int kMostThreads = 32;

uint32_t Big32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

bool ReadAt(int fd, uint8_t* to, size_t count, uint64_t offset)
{
    return ReadFullyAt(fd, to, count, static_cast<int64_t>(offset)) == static_cast<int64_t>(count);
}

bool CrcHolds(const uint8_t* typeAndData, uint32_t dataBytes, const uint8_t* crc)
{
    // libdeflate's CRC uses the carry-less multiply where there is one.
    uint32_t c = libdeflate_crc32(0, typeAndData, 4);
    c = libdeflate_crc32(c, typeAndData + 4, dataBytes);
    return c == Big32(crc);
}

struct IdatChunk {
    uint64_t fileOffset;  // of the chunk's length field
    uint32_t length;      // of its data
    uint64_t streamStart; // where its data stands in the zlib stream
};

// What the file's chunks say, walked by their lengths without reading the
// image data.
struct Layout {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<IdatChunk> idats;
    uint64_t streamBytes = 0;
    std::vector<uint8_t> index;
    bool hasIndex = false;
};

bool IsCritical(const uint8_t* type) { return (type[0] & 0x20) == 0; }

bool ReadLayout(int fd, Layout& layout)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint8_t head[8];
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!ReadAt(fd, head, 8, 0) || std::memcmp(head, kSignature, 8) != 0) {
        return false;
    }
    uint64_t at = 8;
    bool idatsEnded = false;
    for (bool first = true;; first = false) {
        if (at + 12 > size || !ReadAt(fd, head, 8, at)) {
            return false;
        }
        const uint32_t length = Big32(head);
        const uint8_t* type = head + 4;
        if (length > kMaxChunkBytes || at + 12 + length > size) {
            return false;
        }
        if (first != (std::memcmp(type, "IHDR", 4) == 0)) {
            return false;
        }
        if (first) {
            uint8_t ihdr[4 + 13 + 4];
            if (length != 13 || !ReadAt(fd, ihdr, sizeof ihdr, at + 4) || !CrcHolds(ihdr, 13, ihdr + 17)) {
                return false;
            }
            const uint32_t width = Big32(ihdr + 4);
            const uint32_t height = Big32(ihdr + 8);
            // 8 bits, RGBA, deflate, adaptive filters, not interlaced.
            static const uint8_t kForm[5] = {8, 6, 0, 0, 0};
            if (width == 0 || height == 0 || width > 32767 || height > 32767 ||
                std::memcmp(ihdr + 12, kForm, 5) != 0) {
                return false;
            }
            layout.width = static_cast<int32_t>(width);
            layout.height = static_cast<int32_t>(height);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (idatsEnded) {
                return false; // image data chunks must follow one another
            }
            layout.idats.push_back({at, length, layout.streamBytes});
            layout.streamBytes += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        } else if (std::memcmp(type, kPieceIndexChunk, 4) == 0) {
            // Room for one entry per row at most.
            if (length > 5 + 12 * uint64_t(layout.height)) {
                return false;
            }
            std::vector<uint8_t> chunk(4 + length + 4);
            if (!ReadAt(fd, chunk.data(), chunk.size(), at + 4) || !CrcHolds(chunk.data(), length, &chunk[4 + length])) {
                return false;
            }
            layout.index.assign(chunk.begin() + 4, chunk.begin() + 4 + length);
            layout.hasIndex = true;
        } else if (IsCritical(type) && std::memcmp(type, "PLTE", 4) != 0) {
            return false; // the ordinary reader says what it thinks of it
        }
        if (!layout.idats.empty() && std::memcmp(type, "IDAT", 4) != 0) {
            idatsEnded = true;
        }
        at += 12 + length;
    }
    return layout.hasIndex && !layout.idats.empty();
}

struct PieceSpan {
    int32_t firstRow;
    int32_t rows;
    size_t firstChunk; // the IDAT chunks [firstChunk, endChunk) hold it
    size_t endChunk;
    uint64_t fileBegin;
    uint64_t fileEnd;
    bool last;
};

// The pieces, each starting at the data of an IDAT chunk; none when the index
// does not fit the chunks or asks too much memory.
std::vector<PieceSpan> PiecesOf(const Layout& layout)
{
    const std::vector<PngPiece> pieces = DecodePieceIndex(layout.index.data(), layout.index.size(),
                                                          static_cast<uint32_t>(layout.height), layout.streamBytes);
    if (pieces.empty()) {
        return {};
    }
    const uint64_t lineBytes = uint64_t(layout.width) * 4 + 1;
    std::vector<PieceSpan> spans;
    size_t chunk = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        while (chunk < layout.idats.size() && layout.idats[chunk].streamStart < pieces[i].offset) {
            ++chunk;
        }
        if (chunk == layout.idats.size() || layout.idats[chunk].streamStart != pieces[i].offset) {
            return {};
        }
        const bool last = i + 1 == pieces.size();
        const int32_t endRow = last ? layout.height : static_cast<int32_t>(pieces[i + 1].firstRow);
        spans.push_back({static_cast<int32_t>(pieces[i].firstRow), endRow - static_cast<int32_t>(pieces[i].firstRow),
                         chunk, 0, layout.idats[chunk].fileOffset, 0, last});
    }
    for (size_t i = 0; i < spans.size(); ++i) {
        PieceSpan& s = spans[i];
        s.endChunk = s.last ? layout.idats.size() : spans[i + 1].firstChunk;
        const IdatChunk& end = layout.idats[s.endChunk - 1];
        s.fileEnd = end.fileOffset + 12 + end.length;
        const uint64_t compressed = end.streamStart + end.length - layout.idats[s.firstChunk].streamStart;
        const uint64_t raw = uint64_t(s.rows) * lineBytes;
        if (raw > kMaxPieceBytes || raw > compressed * kMostInflation) {
            return {};
        }
    }
    return spans;
}

bool ZlibHeaderHolds(int fd, const Layout& layout)
{
    uint8_t h[2];
    const IdatChunk& first = layout.idats.front();
    if (first.length < 2 || !ReadAt(fd, h, 2, first.fileOffset + 8)) {
        return false;
    }
    return (h[0] & 0x0F) == 8 && (h[0] >> 4) <= 7 && (h[1] & 0x20) == 0 && (h[0] * 256 + h[1]) % 31 == 0;
}

// A final, empty stored block: its header byte, then the length 0 and its complement.
constexpr uint8_t kStreamEnd[5] = {0x01, 0x00, 0x00, 0xFF, 0xFF};

// A piece is taken by a worker, inflated, then unfiltered (in order of the
// pieces, by whichever worker holds the chain) and ready, or bad.
enum class State { waiting, taken, inflated, ready, bad };

struct Slot {
    int32_t piece = -1;
    State state = State::waiting;
    int32_t goodRows = 0; // ready: rows unfiltered (all, unless one has an unknown filter)
    std::vector<uint8_t> input;
    std::vector<uint8_t> lines;
};

// The filters PNG defines, undone on one scan line of 4-byte pixels.
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* above, size_t count)
{
    switch (filter) {
    case 0: return true;
    case 1:
        for (size_t i = 4; i < count; ++i) {
            row[i] = static_cast<uint8_t>(row[i] + row[i - 4]);
        }
        return true;
    case 2: kernels::UpUnfilter(row, above, count); return true;
    case 3:
        for (size_t i = 0; i < count; ++i) {
            const uint32_t left = i >= 4 ? row[i - 4] : 0;
            row[i] = static_cast<uint8_t>(row[i] + ((left + above[i]) >> 1));
        }
        return true;
    case 4:
        for (size_t i = 0; i < count; ++i) {
            const int a = i >= 4 ? row[i - 4] : 0;
            const int b = above[i];
            const int c = i >= 4 ? above[i - 4] : 0;
            const int p = a + b - c;
            const int pa = std::abs(p - a);
            const int pb = std::abs(p - b);
            const int pc = std::abs(p - c);
            const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            row[i] = static_cast<uint8_t>(row[i] + predicted);
        }
        return true;
    default: return false;
    }
}

} // namespace

struct ParallelPngReader::Impl {
    int fd;
    Layout layout;
    std::vector<PieceSpan> spans;
    size_t rowBytes = 0;
    size_t lineBytes = 0;

    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable pieceDone;
    std::vector<Slot> slots;
    int32_t nextPiece = 0;    // the next piece a worker takes
    int32_t currentPiece = 0; // the first piece held; slots hold it and those after
    bool stopping = false;
    int32_t waitingFor = -1; // the piece the reader's user waits for
    // The first piece that is bad or not unfiltered whole: no piece after it
    // becomes ready.
    int32_t badPiece = INT32_MAX;
    std::vector<std::thread> threads;
    // The chain of unfiltering: the next piece to unfilter, whether a worker
    // is at it, and the last row it unfiltered (the next piece's row above).
    int32_t unfilterNext = 0;
    bool chainHeld = false;
    std::vector<uint8_t> above;

    int32_t rowsRead = 0; // by NextRow
    bool failed = false;
    int32_t heldFrom = 0;     // rows before it are released
    int32_t holdRows = 0;     // rows from heldFrom on that Row gives
    int32_t knownDone = -1;   // a held piece Row has waited for

    ~Impl() { StopWorkers(mutex, workReady, stopping, threads); }

    void Start(int threadCount, int32_t rowsToHold)
    {
        rowBytes = static_cast<size_t>(layout.width) * 4;
        lineBytes = rowBytes + 1;
        above.assign(rowBytes, 0);
        const int pieces = static_cast<int>(spans.size());
        int n = std::min(WorkerCount(threadCount), kMostThreads);
        n = std::min(n, pieces);
        const int32_t holding = PiecesToHold(rowsToHold);
        holdRows = holding > 0 ? rowsToHold : 0;
        slots.resize(static_cast<size_t>(std::min(pieces, 2 * n + 2 + holding)));
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([this] { WorkLoop(); });
        }
    }

    Slot& SlotOf(int32_t piece) { return slots[static_cast<size_t>(piece) % slots.size()]; }

    void WorkLoop()
    {
        pthread_setname_np(pthread_self(), "png-inflate");
        libdeflate_decompressor* inflater = libdeflate_alloc_decompressor(); // if none, its pieces fail the check
        for (;;) {
            Slot* slot = nullptr;
            int32_t piece = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                workReady.wait(lock, [this] {
                    return stopping || (nextPiece < static_cast<int32_t>(spans.size()) &&
                                        nextPiece < currentPiece + static_cast<int32_t>(slots.size()));
                });
                if (stopping) {
                    break;
                }
                piece = nextPiece++;
                slot = &SlotOf(piece);
                slot->piece = piece;
                slot->state = State::taken;
            }
            const bool good = inflater != nullptr && Inflate(inflater, spans[static_cast<size_t>(piece)], *slot);
            std::unique_lock<std::mutex> lock(mutex);
            slot->state = good ? State::inflated : State::bad;
            bool wake = piece == waitingFor;
            if (!good && piece < badPiece) {
                badPiece = piece;
                wake = true;
            }
            if (wake) {
                pieceDone.notify_all();
            }
            if (good && piece == unfilterNext && !chainHeld) {
                RunChain(lock);
            }
        }
        libdeflate_free_decompressor(inflater);
    }

    // The most pieces that rows rows starting at any piece's first row
    // overlap; 0 when that is no rows, or more bytes than are held.
    int32_t PiecesToHold(int32_t rows) const
    {
        if (rows <= 0) {
            return 0;
        }
        constexpr uint64_t kMostHeldBytes = uint64_t{256} << 20;
        int32_t most = 0;
        uint64_t mostBytes = 0;
        size_t end = 0;
        for (size_t first = 0; first < spans.size(); ++first) {
            const int64_t stop = int64_t{spans[first].firstRow} + rows;
            end = std::max(end, first + 1);
            while (end < spans.size() && spans[end].firstRow < stop) {
                ++end;
            }
            most = std::max(most, static_cast<int32_t>(end - first));
            const uint64_t bytes = uint64_t(spans[end - 1].firstRow + spans[end - 1].rows - spans[first].firstRow) * lineBytes;
            mostBytes = std::max(mostBytes, bytes);
        }
        return mostBytes > kMostHeldBytes ? 0 : most;
    }

    // Unfilters the inflated pieces that come next in order, one after
    // another, and stops at the first that is not inflated yet (its worker
    // takes the chain on) or is bad (where the rows end). Unlocks.
    void RunChain(std::unique_lock<std::mutex>& lock)
    {
        chainHeld = true;
        while (unfilterNext < static_cast<int32_t>(spans.size())) {
            Slot& slot = SlotOf(unfilterNext);
            if (slot.piece != unfilterNext || slot.state != State::inflated) {
                break;
            }
            lock.unlock();
            const int32_t rows = UnfilterPiece(slot, spans[static_cast<size_t>(unfilterNext)].rows);
            lock.lock();
            slot.goodRows = rows;
            slot.state = State::ready;
            bool wake = unfilterNext == waitingFor;
            if (rows < spans[static_cast<size_t>(unfilterNext)].rows) {
                badPiece = std::min(badPiece, unfilterNext);
                unfilterNext = static_cast<int32_t>(spans.size()); // nothing after it is given out
                wake = true;
            } else {
                ++unfilterNext;
            }
            if (wake) {
                pieceDone.notify_all();
            }
        }
        chainHeld = false;
        lock.unlock();
    }

    // Unfilters the piece's lines in place from the row above it; answers
    // the rows done, all unless one has an unknown filter.
    int32_t UnfilterPiece(Slot& slot, int32_t rows)
    {
        for (int32_t line = 0; line < rows; ++line) {
            uint8_t* scan = slot.lines.data() + static_cast<size_t>(line) * lineBytes;
            const uint8_t* rowAbove = line == 0 ? above.data() : scan - lineBytes + 1;
            if (!Unfilter(scan[0], scan + 1, rowAbove, rowBytes)) {
                return line;
            }
        }
        std::memcpy(above.data(), slot.lines.data() + static_cast<size_t>(rows - 1) * lineBytes + 1, rowBytes);
        return rows;
    }

    // Reads the piece's chunks, checks their CRCs, joins their data and
    // inflates it into the piece's scan lines.
    bool Inflate(libdeflate_decompressor* inflater, const PieceSpan& span, Slot& slot)
    {
        slot.input.resize(static_cast<size_t>(span.fileEnd - span.fileBegin) + sizeof kStreamEnd);
        if (!ReadAt(fd, slot.input.data(), static_cast<size_t>(span.fileEnd - span.fileBegin), span.fileBegin)) {
            return false;
        }
        size_t joined = 0;
        for (size_t c = span.firstChunk; c < span.endChunk; ++c) {
            const IdatChunk& chunk = layout.idats[c];
            uint8_t* at = slot.input.data() + (chunk.fileOffset - span.fileBegin);
            if (Big32(at) != chunk.length || std::memcmp(at + 4, "IDAT", 4) != 0 ||
                !CrcHolds(at + 4, chunk.length, at + 8 + chunk.length)) {
                return false;
            }
            std::memmove(slot.input.data() + joined, at + 8, chunk.length);
            joined += chunk.length;
        }
        // (The first piece starts after the zlib header, which has a chunk of its own.)
        slot.lines.resize(static_cast<size_t>(span.rows) * lineBytes);
        size_t coded = joined;
        if (span.last) {
            if (joined < 4) {
                return false;
            }
            coded -= 4; // the Adler-32
        } else {
            // A piece that is not the last ends with the empty stored block of
            // a flush; a final empty block after it makes it a whole stream
            // for the inflater, which must then end exactly there.
            if (joined < 4 || std::memcmp(slot.input.data() + joined - 4, kStreamEnd + 1, 4) != 0) {
                return false;
            }
            std::memcpy(slot.input.data() + joined, kStreamEnd, sizeof kStreamEnd);
            coded += sizeof kStreamEnd;
        }
        if (InflateExactly(slot.input.data(), coded, slot.lines.data(), slot.lines.size())) {
            return true;
        }
        // What the fast inflater refuses, the general one judges.
        size_t taken = 0;
        size_t given = 0;
        const libdeflate_result r = libdeflate_deflate_decompress_ex(inflater, slot.input.data(), coded,
                                                                     slot.lines.data(), slot.lines.size(), &taken, &given);
        return r == LIBDEFLATE_SUCCESS && taken == coded && given == slot.lines.size();
    }

    // The piece that holds row y.
    int32_t PieceOf(int32_t y) const
    {
        const auto after = std::upper_bound(spans.begin(), spans.end(), y,
                                            [](int32_t row, const PieceSpan& span) { return row < span.firstRow; });
        return static_cast<int32_t>(after - spans.begin()) - 1;
    }

    // Waits until the piece is done with: ready or bad, or inflated past a
    // bad piece (where it stays).
    void WaitFor(std::unique_lock<std::mutex>& lock, int32_t piece)
    {
        Slot& slot = SlotOf(piece);
        waitingFor = piece;
        pieceDone.wait(lock, [&] {
            return (slot.piece == piece && (slot.state == State::ready || slot.state == State::bad)) ||
                   badPiece < piece;
        });
        if (badPiece < piece) {
            // Its worker may still be at it: the slot is left only when it is done.
            pieceDone.wait(lock, [&] {
                return slot.piece == piece && slot.state != State::taken;
            });
        }
        waitingFor = -1;
    }

    const uint8_t* Row(int32_t y)
    {
        if (y < heldFrom || y >= layout.height) {
            return nullptr;
        }
        const int32_t piece = PieceOf(y);
        if (piece >= currentPiece + static_cast<int32_t>(slots.size())) {
            return nullptr; // more rows than are held
        }
        Slot& slot = SlotOf(piece);
        if (piece != knownDone) {
            std::unique_lock<std::mutex> lock(mutex);
            if (piece > badPiece) {
                return nullptr;
            }
            WaitFor(lock, piece);
            knownDone = piece;
        }
        const int32_t line = y - spans[static_cast<size_t>(piece)].firstRow;
        if (slot.state == State::bad || line >= slot.goodRows) {
            return nullptr;
        }
        return slot.lines.data() + static_cast<size_t>(line) * lineBytes + 1;
    }

    void Release(int32_t before)
    {
        heldFrom = std::max(heldFrom, std::min(before, layout.height));
        bool freed = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (currentPiece < static_cast<int32_t>(spans.size()) &&
                   spans[static_cast<size_t>(currentPiece)].firstRow + spans[static_cast<size_t>(currentPiece)].rows <=
                       heldFrom) {
                WaitFor(lock, currentPiece);
                SlotOf(currentPiece).state = State::waiting;
                ++currentPiece;
                freed = true;
            }
        }
        if (freed) {
            workReady.notify_all(); // slots are free: more pieces can start
        }
    }

    const uint8_t* NextRow()
    {
        if (failed) {
            return nullptr;
        }
        Release(rowsRead);
        const uint8_t* row = Row(rowsRead);
        if (row == nullptr) {
            failed = true;
            return nullptr;
        }
        ++rowsRead;
        return row;
    }
};

ParallelPngReader::ParallelPngReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ParallelPngReader::~ParallelPngReader() = default;

std::unique_ptr<ParallelPngReader> ParallelPngReader::Open(int fd, int threads, int32_t holdRows)
{
    auto impl = std::make_unique<Impl>();
    impl->fd = fd;
    if (!ReadLayout(fd, impl->layout) || !ZlibHeaderHolds(fd, impl->layout)) {
        return nullptr;
    }
    impl->spans = PiecesOf(impl->layout);
    if (impl->spans.empty()) {
        return nullptr;
    }
    impl->Start(threads, holdRows);
    return std::unique_ptr<ParallelPngReader>(new ParallelPngReader(std::move(impl)));
}

int32_t ParallelPngReader::Width() const { return impl_->layout.width; }

int32_t ParallelPngReader::Height() const { return impl_->layout.height; }

int32_t ParallelPngReader::Pieces() const { return static_cast<int32_t>(impl_->spans.size()); }

const uint8_t* ParallelPngReader::NextRow() { return impl_->NextRow(); }

int32_t ParallelPngReader::HeldRows() const { return impl_->holdRows; }

const uint8_t* ParallelPngReader::Row(int32_t y) { return impl_->Row(y); }

void ParallelPngReader::Release(int32_t before) { impl_->Release(before); }

int32_t ParallelPngReader::RowsRead() const { return impl_->rowsRead; }

} // namespace imageio
