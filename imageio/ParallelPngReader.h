// Reads the PNGs that the parallel writer makes on every core: their piece
// index (PngPieceIndex) says where each piece of the zlib stream starts, each
// piece inflates on its own, so the pieces are inflated on as many threads as
// the process may use, a few ahead of the reader, and unfiltered in order by
// the same threads (each piece's first row needs the last of the piece
// before), so that the reader only takes rows.
//
// Only an 8-bit RGBA, non-interlaced PNG whose index fits its image data is
// read this way; any other PNG is left to the ordinary reader. The file is
// read with pread only, so a reader that shares the descriptor keeps its own
// position. Every piece is checked before its rows are given out: the CRCs
// of its chunks, and that it inflates to exactly its rows and ends on a block
// boundary where the next piece starts (the last one: ends the stream, with
// the Adler-32 after it). A piece that fails the check ends this reader's
// rows; the ordinary reader can take over from the row it stopped at, and
// gets the same rows as this reader gave out before.
#pragma once

#include <cstdint>
#include <memory>

namespace imageio {

class ParallelPngReader {
public:
    // A reader of fd's PNG when its layout allows it, else null. threads 0:
    // one per core this process may use. holdRows: how many rows from the
    // first not released Row should give (HeldRows says whether the reader
    // can hold that many).
    static std::unique_ptr<ParallelPngReader> Open(int fd, int threads = 0, int32_t holdRows = 0);
    ~ParallelPngReader();
    ParallelPngReader(const ParallelPngReader&) = delete;
    ParallelPngReader& operator=(const ParallelPngReader&) = delete;

    int32_t Width() const;
    int32_t Height() const;
    int32_t Pieces() const;
    // The next row, top to bottom, as width x 4 bytes, valid until the next
    // call; null past the last row, and from a piece that failed its check on.
    const uint8_t* NextRow();
    // Rows given out so far by NextRow.
    int32_t RowsRead() const;

    // Rows in place, for a reader that takes the rows of a band in any
    // order: row y, valid until rows past it are released; null for a row
    // released, more than HeldRows() past the first not released, or from a
    // piece that failed its check on. Not to be mixed with NextRow.
    const uint8_t* Row(int32_t y);
    // Rows before this one are no longer needed.
    void Release(int32_t before);
    // The holdRows asked for when the reader can hold them, else 0.
    int32_t HeldRows() const;

private:
    struct Impl;
    explicit ParallelPngReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace imageio
