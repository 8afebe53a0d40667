// Where the pieces of a PNG's image data start, so that a reader can inflate
// them on many cores at once. The parallel writer records it in a chunk of its
// own, "clIX": ancillary (lower-case first letter: a decoder may ignore it),
// private (lower-case second), and not safe to copy (upper-case fourth), so
// that an editor which rewrites the image data drops it rather than carry
// offsets that no longer hold. It comes after the image data.
//
// Its data, big-endian: a version byte (1), the number of pieces N (4 bytes),
// then for each piece the first image row it holds (4 bytes) and where its
// deflate data starts in the zlib stream (8 bytes, counted from the stream's
// first byte, the zlib header; the stream is the IDAT chunks' data joined).
// Each piece ends where the next starts, the last 4 bytes before the stream's
// end (its Adler-32), and inflates on its own into whole scan lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imageio {

inline constexpr char kPieceIndexChunk[5] = "clIX";

struct PngPiece {
    uint32_t firstRow = 0;
    uint64_t offset = 0;
};

std::vector<uint8_t> EncodePieceIndex(const std::vector<PngPiece>& pieces);

// The pieces, or none when the data is not an index that fits an image of
// height rows whose zlib stream has streamBytes bytes: the first piece at
// row 0 right after the 2-byte zlib header, rows and offsets increasing,
// every piece within the image and the stream.
std::vector<PngPiece> DecodePieceIndex(const uint8_t* data, size_t count, uint32_t height, uint64_t streamBytes);

} // namespace imageio
