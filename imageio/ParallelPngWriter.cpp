#include "imageio/ParallelPngWriter.h"

#include "imageio/FileIo.h"
#include "imageio/TargetFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include "imageio/PngDeflate.h"
#include "imageio/PngKernels.h"
#include "imageio/PngPieceIndex.h"
#include "imageio/WorkerThreads.h"

namespace imageio {

namespace {

constexpr int64_t kWindowBytes = 32768; // what deflate can refer back to
constexpr uint8_t kFilterUp = 2;

// PNG's chunk lengths, CRCs and IHDR sizes, and zlib's Adler-32, are stored high byte first,
// whatever the machine's own order.
void PutBig32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// One chunk: length, type, data, CRC of type and data.
std::vector<uint8_t> Chunk(const char type[4], const uint8_t* data, size_t count)
{
    // The 12 bytes are four each for length, type and CRC; the length field counts the data alone.
    // IEND comes with null data and count 0, so the copy below is skipped for it.
    std::vector<uint8_t> out(12 + count);
    PutBig32(out.data(), static_cast<uint32_t>(count));
    std::memcpy(out.data() + 4, type, 4);
    if (count > 0) {
        std::memcpy(out.data() + 8, data, count);
    }
    const uLong crc = crc32(0, out.data() + 4, static_cast<uInt>(count + 4));
    PutBig32(out.data() + 8 + count, static_cast<uint32_t>(crc));
    return out;
}

void WriteAll(int fd, const uint8_t* data, size_t count, const std::string& path)
{
    if (!WriteFully(fd, data, count)) {
        throw std::runtime_error("cannot write " + path + ": " + WriteErrorText(errno));
    }
}

// Rows of the piece before its first: the window that primes deflate, and the
// row above that window for its up filter.
struct Piece {
    int32_t firstRow = 0;
    int32_t rows = 0;
    int32_t contextRows = 0; // raw rows kept before firstRow
    bool last = false;
    std::vector<uint8_t> raw; // contextRows + rows raw rows
    // Lent rows instead of raw ones: where they lie, and the row above the
    // first (null at the image's top), kept in aboveCopy when it lies before
    // the lent rows.
    const uint8_t* lent = nullptr;
    int64_t lentStride = 0;
    const uint8_t* above = nullptr;
    std::vector<uint8_t> aboveCopy;
    // Filled by the worker:
    std::vector<uint8_t> chunk; // one complete IDAT chunk in its first chunkBytes
    size_t chunkBytes = 0;
    // Adler-32 of this piece's filtered rows alone, begun at 1 like a stream of its own; Drain
    // needs it together with length to join it to the sum of the rows before.
    uLong adler = 1;
    uLong length = 0; // filtered bytes of the piece's rows
    bool done = false;
    // A failure is left here because an exception that leaves a worker's thread would end the
    // process; Drain throws it on the caller's thread instead.
    std::string error;
};

// What one thread keeps from piece to piece, so that the zlib state and the buffer of scan lines
// are not allocated anew each time.
struct Worker {
    z_stream z{};
    // Set once deflateInit2 has succeeded: until then there is no state to reset or to end.
    bool ready = false;
    std::vector<uint8_t> filtered;
    PngDeflater fast;

    ~Worker()
    {
        if (ready) {
            deflateEnd(&z);
        }
    }
};

} // namespace

struct ParallelPngWriter::Impl {
    int fd;
    std::string path;
    PngWriterOptions options;
    int32_t width = 0;
    int32_t height = 0;
    size_t rowBytes = 0;
    size_t lineBytes = 0;
    int32_t pieceRows = 1;
    int32_t windowRows = 0; // rows whose filtered bytes cover the 32 KB window, when pieces are primed
    bool started = false;
    bool finished = false;
    int32_t rowsTaken = 0;
    std::atomic<int64_t> bytesWritten{0};
    uLong adler = 1;
    std::vector<PngPiece> index; // where the pieces written so far start
    uint64_t streamBytes = 0;    // of the zlib stream, so far

    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable pieceDone;
    std::deque<Piece*> queue;   // waiting for a worker
    std::deque<Piece*> pending; // submitted, in row order, not yet written
    std::vector<std::unique_ptr<Piece>> pieces;
    std::vector<Piece*> free;
    Piece* filling = nullptr;
    Piece* previous = nullptr; // set by the caller's thread under the lock
    std::vector<uint8_t> lastLent; // the last row lent, for the piece after it
    bool writing = false;  // a thread is writing finished pieces to the file
    std::string failure;   // the first piece that could not be coded or written
    bool stopping = false;
    std::vector<std::thread> threads;
    std::unique_ptr<Worker> callingThread; // codes the pieces when there are no threads

    Impl(int f, std::string p, PngWriterOptions o) : fd(f), path(std::move(p)), options(o) {}

    ~Impl()
    {
        {
            // A writer given up on writes nothing more.
            std::lock_guard<std::mutex> lock(mutex);
            if (failure.empty()) {
                failure = "the image was given up";
            }
        }
        StopWorkers(mutex, workReady, stopping, threads);
    }

    void Write(const std::vector<uint8_t>& bytes)
    {
        WriteAll(fd, bytes.data(), bytes.size(), path);
        bytesWritten += static_cast<int64_t>(bytes.size());
    }

    // Waits until every piece is written, writing those that are finished.
    void WriteAllPieces()
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished = true;
        for (;;) {
            WriteFinished(lock);
            if (!failure.empty()) {
                throw std::runtime_error(failure);
            }
            if (pending.empty() && !writing) {
                break; // the last piece is in the file, not only off the line
            }
            pieceDone.wait(lock);
        }
    }

    void StartThreads()
    {
        if (options.threads == kPngCallingThread) {
            callingThread = std::make_unique<Worker>();
            for (int i = 0; i < 3; ++i) {
                pieces.push_back(std::make_unique<Piece>());
                free.push_back(pieces.back().get());
            }
            return;
        }
        const int n = WorkerCount(options.threads);
        const int inFlight = std::max(options.piecesInFlight > 0 ? options.piecesInFlight : 2 * n + 2, 3);
        for (int i = 0; i < inFlight; ++i) {
            pieces.push_back(std::make_unique<Piece>());
            free.push_back(pieces.back().get());
        }
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([this] { WorkLoop(); });
        }
    }

    void WorkLoop()
    {
        Worker worker;
        for (;;) {
            Piece* piece = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                workReady.wait(lock, [this] { return stopping || !queue.empty(); });
                if (queue.empty()) {
                    return;
                }
                piece = queue.front();
                queue.pop_front();
            }
            Compress(worker, *piece);
            std::unique_lock<std::mutex> lock(mutex);
            piece->done = true;
            WriteFinished(lock);
        }
    }

    void Compress(Worker& w, Piece& piece)
    {
        if (piece.lent != nullptr) {
            FilterLent(w, piece);
            Code(w, piece, w.filtered.data(), 0);
            return;
        }
        // Filter the window rows and the piece's rows into one run of scan lines.
        const int32_t windowAvailable = std::min(piece.contextRows, windowRows);
        const int32_t firstFiltered = piece.contextRows - windowAvailable;
        const int32_t lines = piece.contextRows + piece.rows - firstFiltered;
        w.filtered.resize(static_cast<size_t>(lines) * lineBytes);
        for (int32_t i = 0; i < lines; ++i) {
            const int32_t r = firstFiltered + i;
            const uint8_t* row = piece.raw.data() + static_cast<size_t>(r) * rowBytes;
            const bool imageTop = piece.firstRow - piece.contextRows + r == 0;
            uint8_t* out = w.filtered.data() + static_cast<size_t>(i) * lineBytes;
            out[0] = kFilterUp;
            kernels::UpFilter(row, imageTop ? nullptr : row - rowBytes, out + 1, rowBytes);
        }
        const size_t windowBytes = static_cast<size_t>(windowAvailable) * lineBytes;
        Code(w, piece, w.filtered.data() + windowBytes, windowBytes);
    }

    // The lent rows, filtered where they lie.
    void FilterLent(Worker& w, const Piece& piece)
    {
        w.filtered.resize(static_cast<size_t>(piece.rows) * lineBytes);
        const uint8_t* above = piece.above;
        for (int32_t i = 0; i < piece.rows; ++i) {
            const uint8_t* row = piece.lent + piece.lentStride * i;
            uint8_t* out = w.filtered.data() + static_cast<size_t>(i) * lineBytes;
            out[0] = kFilterUp;
            kernels::UpFilter(row, above, out + 1, rowBytes);
            above = row;
        }
    }

    // The piece's filtered lines at data, the window's before them.
    void Code(Worker& w, Piece& piece, const uint8_t* data, size_t windowBytes)
    {
        piece.length = static_cast<uLong>(static_cast<size_t>(piece.rows) * lineBytes);
        piece.adler = kernels::Adler32(1, data, piece.length);
        if (options.level == kPngLevelFast) {
            const size_t bound = 8 + PngDeflater::Bound(piece.length) + 4 + 4;
            if (piece.chunk.size() < bound) {
                piece.chunk.resize(bound);
            }
            const size_t produced = w.fast.Compress(data, piece.length, piece.last, piece.chunk.data() + 8);
            EndChunk(piece, produced);
            return;
        }
        Deflate(w, piece, data, windowBytes);
    }

    void Deflate(Worker& w, Piece& piece, const uint8_t* data, size_t windowBytes)
    {
        if (!w.ready) {
            // The negative window size asks for raw deflate: the zlib header and the Adler-32 are
            // written once for the whole image, not once per piece.
            if (deflateInit2(&w.z, options.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                piece.error = "cannot start zlib";
                return;
            }
            w.ready = true;
        } else {
            deflateReset(&w.z);
        }
        if (windowBytes > 0) {
            // Whole rows rarely make exactly 32768 bytes, so only the end of the window is used.
            // At a width of 1000 it is 9 lines of 4001 bytes, 36009 in all, and the dictionary is
            // the last 32768 of them, right up to data.
            const size_t dictionary = std::min<size_t>(windowBytes, kWindowBytes);
            deflateSetDictionary(&w.z, data - dictionary, static_cast<uInt>(dictionary));
        }
        const size_t bound = 8 + deflateBound(&w.z, piece.length) + 16;
        if (piece.chunk.size() < bound) {
            piece.chunk.resize(bound);
        }
        w.z.next_in = const_cast<uint8_t*>(data);
        w.z.avail_in = static_cast<uInt>(piece.length);
        // A sync flush ends on a byte boundary without a final block, so the next piece's bytes
        // can follow directly. Only the last piece may set the final block, as a decoder stops
        // there.
        const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
        size_t produced = 0;
        for (;;) {
            // Worked out afresh on each round, since the resize below may have moved the buffer.
            // The 4 bytes held back from avail_out are for the CRC.
            w.z.next_out = piece.chunk.data() + 8 + produced;
            w.z.avail_out = static_cast<uInt>(piece.chunk.size() - 8 - 4 - produced);
            const int r = deflate(&w.z, flush);
            produced = static_cast<size_t>(w.z.next_out - piece.chunk.data()) - 8;
            // A sync flush is complete only when zlib leaves output room unused; with none left,
            // more bytes may be waiting and deflate must be called again with the same flush.
            // Z_FINISH is complete only at Z_STREAM_END.
            if (r == Z_STREAM_END || (flush == Z_SYNC_FLUSH && w.z.avail_in == 0 && w.z.avail_out > 0)) {
                break;
            }
            if (r != Z_OK && r != Z_BUF_ERROR) {
                piece.error = "zlib failed";
                return;
            }
            piece.chunk.resize(piece.chunk.size() * 2);
        }
        EndChunk(piece, produced);
    }

    // The IDAT chunk around the piece's produced deflate bytes.
    static void EndChunk(Piece& piece, size_t produced)
    {
        piece.chunkBytes = 8 + produced + 4;
        // The length field counts the deflate bytes alone, while the CRC below covers the type as
        // well, hence produced + 4 bytes from offset 4.
        PutBig32(piece.chunk.data(), static_cast<uint32_t>(produced));
        std::memcpy(piece.chunk.data() + 4, "IDAT", 4);
        // libdeflate's CRC uses the carry-less multiply where there is one (zlib's took a few per cent of a
        // one-core open).
        const uint32_t crc = libdeflate_crc32(0, piece.chunk.data() + 4, produced + 4);
        PutBig32(piece.chunk.data() + 8 + produced, static_cast<uint32_t>(crc));
    }

    // Writes the finished pieces at the head of the line, in order, unless
    // another thread is at it; with the lock held. The newest piece stays
    // until the next one has copied the rows above it. Wakes whoever waits
    // for a piece to be coded, written or free.
    void WriteFinished(std::unique_lock<std::mutex>& lock)
    {
        if (!writing) {
            writing = true;
            while (failure.empty() && !pending.empty() && pending.front()->done &&
                   (pending.front() != previous || finished)) {
                Piece* head = pending.front();
                pending.pop_front();
                lock.unlock();
                std::string error = head->error;
                if (error.empty() && !WriteFully(fd, head->chunk.data(), head->chunkBytes)) {
                    error = WriteErrorText(errno);
                }
                if (error.empty()) {
                    bytesWritten += static_cast<int64_t>(head->chunkBytes);
                    index.push_back({static_cast<uint32_t>(head->firstRow), streamBytes});
                    streamBytes += head->chunkBytes - 12;
                    adler = adler32_combine(adler, head->adler, static_cast<z_off_t>(head->length));
                }
                lock.lock();
                if (!error.empty()) {
                    failure = "cannot write " + path + ": " + error;
                }
                free.push_back(head);
                pieceDone.notify_all(); // a piece is free for the caller
            }
            writing = false;
        }
        lock.unlock();
        pieceDone.notify_all();
        lock.lock();
    }

    void ThrowIfFailed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure.empty()) {
            throw std::runtime_error(failure);
        }
    }

    // A piece to fill, once one is free.
    Piece* FreePiece()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            WriteFinished(lock);
            if (!failure.empty()) {
                throw std::runtime_error(failure);
            }
            if (!free.empty()) {
                break;
            }
            pieceDone.wait(lock);
        }
        Piece* p = free.back();
        free.pop_back();
        return p;
    }

    // The last row given so far, for the up filter of the row after it.
    const uint8_t* LastRow() const
    {
        const Piece& before = *previous;
        if (before.lent != nullptr) {
            return lastLent.data();
        }
        return before.raw.data() + static_cast<size_t>(before.contextRows + before.rows - 1) * rowBytes;
    }

    Piece* NewPiece()
    {
        Piece* p = FreePiece();
        p->firstRow = rowsTaken;
        p->rows = 0;
        p->done = false;
        p->error.clear();
        p->lent = nullptr;
        p->contextRows = std::min(rowsTaken, windowRows + 1);
        p->raw.resize(static_cast<size_t>(p->contextRows + std::min(pieceRows, height - rowsTaken)) * rowBytes);
        if (p->contextRows > 0) {
            // The previous piece is still pending (it is written only after the
            // piece that needs its rows has been given them). Rows lent are
            // never primed with a window: one row above.
            const Piece& before = *previous;
            const uint8_t* from =
                before.lent != nullptr
                    ? lastLent.data()
                    : before.raw.data() + static_cast<size_t>(before.contextRows + before.rows - p->contextRows) * rowBytes;
            std::memcpy(p->raw.data(), from, static_cast<size_t>(p->contextRows) * rowBytes);
        }
        return p;
    }

    void Submit()
    {
        Piece* p = filling;
        filling = nullptr;
        p->last = p->firstRow + p->rows == height;
        if (callingThread) {
            Compress(*callingThread, *p);
            std::unique_lock<std::mutex> lock(mutex);
            p->done = true;
            pending.push_back(p);
            previous = p;
            WriteFinished(lock);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(p);
            pending.push_back(p);
            previous = p;
        }
        workReady.notify_one();
    }

    // Lent rows become pieces of their own, as even as pieceRows allows.
    void Lend(const uint8_t* rgba, int32_t count, int64_t stride)
    {
        if (count == 0) {
            return;
        }
        if (filling != nullptr) {
            Submit(); // the rows copied so far end their piece
        }
        const int32_t pieces = (count + pieceRows - 1) / pieceRows;
        int32_t given = 0;
        for (int32_t i = 1; i <= pieces; ++i) {
            const int32_t rows = static_cast<int32_t>(int64_t{count} * i / pieces) - given;
            Piece* p = FreePiece();
            p->firstRow = rowsTaken;
            p->rows = rows;
            p->done = false;
            p->error.clear();
            p->contextRows = 0;
            p->lent = rgba + stride * given;
            p->lentStride = stride;
            if (rowsTaken == 0) {
                p->above = nullptr;
            } else if (given > 0) {
                p->above = p->lent - stride;
            } else {
                p->aboveCopy.assign(LastRow(), LastRow() + rowBytes);
                p->above = p->aboveCopy.data();
            }
            given += rows;
            rowsTaken += rows;
            filling = p;
            Submit();
        }
        const uint8_t* last = rgba + stride * (count - 1);
        lastLent.assign(last, last + rowBytes);
    }

    void WaitUntilCoded(int32_t end)
    {
        std::unique_lock<std::mutex> lock(mutex);
        pieceDone.wait(lock, [&] {
            return std::none_of(pending.begin(), pending.end(),
                                [&](const Piece* p) { return p->firstRow < end && !p->done; });
        });
    }

    void Take(const uint8_t* rgba, int32_t count, int64_t stride)
    {
        while (count > 0) {
            if (filling == nullptr) {
                filling = NewPiece();
            }
            Piece& p = *filling;
            const int32_t room = static_cast<int32_t>(p.raw.size() / rowBytes) - p.contextRows - p.rows;
            const int32_t n = std::min(room, count);
            uint8_t* to = p.raw.data() + static_cast<size_t>(p.contextRows + p.rows) * rowBytes;
            // Rows without gaps are copied in one go. A single row is too, whatever the stride,
            // which is why WriteRow can pass 0.
            if (stride == static_cast<int64_t>(rowBytes) || n == 1) {
                std::memcpy(to, rgba, static_cast<size_t>(n) * rowBytes);
            } else {
                for (int32_t i = 0; i < n; ++i) {
                    std::memcpy(to + static_cast<size_t>(i) * rowBytes, rgba + stride * i, rowBytes);
                }
            }
            p.rows += n;
            rowsTaken += n;
            count -= n;
            // Moves on by the stride so that a call whose rows span several pieces continues at
            // the right row in the next one.
            rgba += stride * n;
            if (p.contextRows + p.rows == static_cast<int32_t>(p.raw.size() / rowBytes)) {
                Submit();
            }
        }
    }
};

ParallelPngWriter::ParallelPngWriter(int fd, std::string path, PngWriterOptions options)
    : impl_(std::make_unique<Impl>(fd, std::move(path), options))
{
}

ParallelPngWriter::~ParallelPngWriter() = default;

namespace {

std::vector<uint8_t> TextChunk(const std::string& keyword, const std::string& text)
{
    std::vector<uint8_t> data(keyword.begin(), keyword.end());
    data.push_back(0);
    data.insert(data.end(), text.begin(), text.end());
    return Chunk("tEXt", data.data(), data.size());
}

void CheckTexts(const TextList& texts, const std::string& path)
{
    for (const auto& [keyword, text] : texts) {
        // A NUL separates keyword and text in the chunk, so neither may contain one; PNG limits
        // the keyword to 79 bytes.
        if (keyword.empty() || keyword.size() > 79 || keyword.find('\0') != std::string::npos ||
            text.find('\0') != std::string::npos) {
            throw std::runtime_error("cannot write " + path + ": the text \"" + keyword +
                                     "\" cannot be a PNG text chunk");
        }
    }
}

} // namespace

void ParallelPngWriter::Start(int32_t width, int32_t height, const TextList& texts)
{
    Impl& m = *impl_;
    // The limit on the width keeps a scan line, 4 bytes per pixel and the filter byte, within a
    // 32-bit signed integer.
    if (m.started || width < 1 || height < 1 || width > (INT32_MAX - 1) / 4) {
        throw std::runtime_error("cannot write " + m.path + ": an image of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels");
    }
    // Checked before anything is written, so that a text that cannot be stored leaves the file
    // untouched.
    CheckTexts(texts, m.path);
    m.started = true;
    m.width = width;
    m.height = height;
    m.rowBytes = static_cast<size_t>(width) * 4;
    m.lineBytes = m.rowBytes + 1;
    // At a width of 1000 the default of 524288 bytes gives 131 rows of 4000 bytes. Rows longer
    // than pieceBytes still give one row per piece.
    m.pieceRows = static_cast<int32_t>(std::clamp<int64_t>(m.options.pieceBytes / static_cast<int64_t>(m.rowBytes),
                                                           1, height));
    if (m.options.level != kPngLevelFast && m.options.primeWindow) {
        // Rounded up to whole lines: at a width of 1000, 9 lines of 4001 bytes, as 8 would cover
        // only 32008. For the fast coder windowRows stays 0 even if priming was asked for.
        m.windowRows = static_cast<int32_t>((kWindowBytes + static_cast<int64_t>(m.lineBytes) - 1) /
                                            static_cast<int64_t>(m.lineBytes));
    }
    m.StartThreads();

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    m.Write(std::vector<uint8_t>(kSignature, kSignature + 8));
    uint8_t ihdr[13];
    PutBig32(ihdr, static_cast<uint32_t>(width));
    PutBig32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 6;  // RGBA
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering
    ihdr[12] = 0; // not interlaced
    m.Write(Chunk("IHDR", ihdr, sizeof ihdr));
    for (const auto& [keyword, text] : texts) {
        m.Write(TextChunk(keyword, text));
    }
    // The zlib header, in its own IDAT: the pieces follow as raw deflate data.
    if (m.options.level < kPngLevelFast || m.options.level > 9) {
        throw std::runtime_error("cannot write " + m.path + ": no compression level " +
                                 std::to_string(m.options.level));
    }
    const int level = m.options.level;
    const uint8_t cmf = 0x78;
    uint8_t flg = static_cast<uint8_t>((level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3) << 6);
    // The low five bits make the two header bytes, read as one big-endian number, a multiple of
    // 31, as zlib demands. For the fast level flg starts at 0, 0x7800 leaves 30, and flg becomes
    // 1, giving 0x7801; level 6 gives 0x789C.
    flg = static_cast<uint8_t>(flg + 31 - (cmf * 256 + flg) % 31);
    const uint8_t header[2] = {cmf, flg};
    m.Write(Chunk("IDAT", header, 2));
    m.streamBytes = 2;
}

void ParallelPngWriter::WriteRows(const uint8_t* rgba, int32_t count, int64_t stride)
{
    Impl& m = *impl_;
    if (!m.started || m.finished || count < 0 || count > m.height - m.rowsTaken) {
        throw std::runtime_error("cannot write " + m.path + ": more rows than the image has");
    }
    m.ThrowIfFailed();
    m.Take(rgba, count, stride);
}

void ParallelPngWriter::LendRows(const uint8_t* rgba, int32_t count, int64_t stride)
{
    Impl& m = *impl_;
    if (!LendsRows()) {
        WriteRows(rgba, count, stride);
        return;
    }
    if (!m.started || m.finished || count < 0 || count > m.height - m.rowsTaken) {
        throw std::runtime_error("cannot write " + m.path + ": more rows than the image has");
    }
    m.ThrowIfFailed();
    m.Lend(rgba, count, stride);
}

void ParallelPngWriter::WaitUntilCoded(int32_t end) { impl_->WaitUntilCoded(end); }

bool ParallelPngWriter::LendsRows() const { return impl_->windowRows == 0 && impl_->threads.size() > 1; }

void ParallelPngWriter::Finish(const TextList& texts)
{
    Impl& m = *impl_;
    if (!m.started || m.finished) {
        throw std::runtime_error("cannot write " + m.path + ": the image was not started");
    }
    CheckTexts(texts, m.path);
    const std::vector<uint8_t> zeros(m.rowBytes, 0);
    while (m.rowsTaken < m.height) {
        m.Take(zeros.data(), 1, 0);
    }
    m.WriteAllPieces();
    m.previous = nullptr;
    uint8_t check[4];
    PutBig32(check, static_cast<uint32_t>(m.adler));
    m.Write(Chunk("IDAT", check, 4));
    if (m.windowRows == 0) {
        const std::vector<uint8_t> index = EncodePieceIndex(m.index);
        m.Write(Chunk(kPieceIndexChunk, index.data(), index.size()));
    }
    for (const auto& [keyword, text] : texts) {
        m.Write(TextChunk(keyword, text));
    }
    m.Write(Chunk("IEND", nullptr, 0));
}

int32_t ParallelPngWriter::RowsWritten() const { return impl_->rowsTaken; }

int64_t ParallelPngWriter::BytesWritten() const { return impl_->bytesWritten; }

} // namespace imageio
