/*
 * Turns a list of pieces into the bytes of the index and back. Encoding writes what it is given
 * unchecked; decoding tests size, count and order, and a single bad entry empties the whole
 * result, so a caller gets a complete index or none.
 */
#include "imageio/PngPieceIndex.h"

namespace imageio {

namespace {

constexpr uint8_t kVersion = 1;
constexpr size_t kHeadBytes = 5;
constexpr size_t kEntryBytes = 12;
constexpr uint64_t kZlibHeaderBytes = 2;
constexpr uint64_t kAdlerBytes = 4;

// The value must fit in the given number of bytes, as higher bits are dropped: 0x0102 in 2 bytes
// gives 01, 02.
void PutBig(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint64_t GetBig(const uint8_t* p, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = value << 8 | p[i];
    }
    return value;
}

} // namespace

std::vector<uint8_t> EncodePieceIndex(const std::vector<PngPiece>& pieces)
{
    std::vector<uint8_t> out;
    out.reserve(kHeadBytes + kEntryBytes * pieces.size());
    out.push_back(kVersion);
    PutBig(out, pieces.size(), 4);
    for (const PngPiece& piece : pieces) {
        PutBig(out, piece.firstRow, 4);
        PutBig(out, piece.offset, 8);
    }
    return out;
}

std::vector<PngPiece> DecodePieceIndex(const uint8_t* data, size_t count, uint32_t height, uint64_t streamBytes)
{
    if (count < kHeadBytes || data[0] != kVersion) {
        return {};
    }
    const uint64_t n = GetBig(data + 1, 4);
    // Dividing the size avoids a product that could overflow: 29 bytes leave 24, so n must be 2.
    // Bounding n by height limits the allocation below, and the stream test keeps dataEnd from
    // wrapping.
    if (n == 0 || n > height || (count - kHeadBytes) / kEntryBytes != n || (count - kHeadBytes) % kEntryBytes != 0 ||
        streamBytes < kZlibHeaderBytes + kAdlerBytes + n) {
        return {};
    }
    const uint64_t dataEnd = streamBytes - kAdlerBytes;
    std::vector<PngPiece> pieces(static_cast<size_t>(n));
    for (size_t i = 0; i < pieces.size(); ++i) {
        const uint8_t* entry = data + kHeadBytes + kEntryBytes * i;
        PngPiece& piece = pieces[i];
        piece.firstRow = static_cast<uint32_t>(GetBig(entry, 4));
        piece.offset = GetBig(entry + 4, 8);
        const bool first = i == 0;
        // Strict increase gives each piece before the last at least one row and one byte.
        if (first ? piece.firstRow != 0 || piece.offset != kZlibHeaderBytes
                  : piece.firstRow <= pieces[i - 1].firstRow || piece.offset <= pieces[i - 1].offset) {
            return {};
        }
        if (piece.firstRow >= height || piece.offset >= dataEnd) {
            return {};
        }
    }
    return pieces;
}

} // namespace imageio
