// A PNG writer for large 8-bit RGBA images that compresses on every core and
// still produces one ordinary PNG: rows are cut into pieces of a few hundred
// kilobytes, each piece is up-filtered and deflated on its own thread, and
// every piece but the last ends on a byte boundary with no final block, so the
// pieces join, in order, into the single zlib stream that a PNG must hold.
// Each piece is one IDAT chunk; the Adler-32 of the whole stream is combined
// from the pieces' own.
//
// The deflate coder is the project's own fast one (PngDeflate) unless a zlib
// level is asked for. Either way each piece starts afresh, referring to
// nothing before it, so that it inflates on its own, and the file records
// where the pieces start (PngPieceIndex) for readers that inflate them on many
// cores. zlib's pieces may instead be primed with the 32 KB before them, for
// slightly smaller files without that record.
//
// Rows are taken in order, one or many at a time, and copied once into the
// piece that is being filled, or lent: the workers then filter them where
// they lie, and the caller keeps them unchanged until they are coded. Memory
// stays bounded: at most a fixed number of pieces are in flight, and the
// caller waits for the oldest when all are. The finished pieces go to the
// file in order from the workers' threads, so that the caller's thread only
// hands over rows.
//
// Errors (a failed write, a misuse) throw std::runtime_error naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace imageio {

using TextList = std::vector<std::pair<std::string, std::string>>;

// The fast coder, as the level that the option names.
inline constexpr int kPngLevelFast = 0;

// Threads for the writer that codes each piece on the thread that gives its
// rows: for many small images coded side by side, one per thread, where
// starting threads per image would cost more than the image.
inline constexpr int kPngCallingThread = -1;

struct PngWriterOptions {
    int threads = 0;                 // 0: one per core this process may use; or kPngCallingThread
    int level = kPngLevelFast;       // or a zlib level, 1 to 9
    bool primeWindow = false;        // zlib levels: each piece starts with the 32 KB before it (no piece index)
    int64_t pieceBytes = 512 << 10;  // raw bytes per piece (at least one row)
    int piecesInFlight = 0;          // 0: two per thread and two more
};

class ParallelPngWriter {
public:
    // Writes to fd at its current position; the fd stays the caller's.
    ParallelPngWriter(int fd, std::string path, PngWriterOptions options = {});
    ~ParallelPngWriter();
    ParallelPngWriter(const ParallelPngWriter&) = delete;
    ParallelPngWriter& operator=(const ParallelPngWriter&) = delete;

    // The signature, IHDR and the texts as tEXt chunks (Latin-1 keywords of 1
    // to 79 characters; texts without a NUL).
    void Start(int32_t width, int32_t height, const TextList& texts);
    // The next row(s) of width x 4 bytes, rows stride bytes apart.
    void WriteRow(const uint8_t* rgba) { WriteRows(rgba, 1, 0); }
    void WriteRows(const uint8_t* rgba, int32_t count, int64_t stride);
    // The next rows, in place: they must stay as they are until
    // WaitUntilCoded has passed them. Pieces end where the lent rows end, so
    // that lending fewer rows than a piece holds makes smaller pieces. When
    // the writer does not lend (LendsRows), the rows are copied instead.
    void LendRows(const uint8_t* rgba, int32_t count, int64_t stride);
    // Whether LendRows lends: not with a primed window, nor with a single
    // worker, on which the copy costs less than reading the rows back from
    // memory when it codes them.
    bool LendsRows() const;
    // Waits until every row before `end` is coded: the rows lent before it
    // may change.
    void WaitUntilCoded(int32_t end);
    // Waits for every piece, writes them, the texts after the image data and
    // IEND. Rows not written by then are zero.
    void Finish(const TextList& texts);

    int32_t RowsWritten() const;
    // Bytes written to the file so far.
    int64_t BytesWritten() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace imageio
