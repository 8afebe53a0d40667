// A deflate coder made for filtered PNG scan lines, several times faster than
// zlib's fastest level for files a little larger: one Huffman code per piece,
// built from a sample of the piece, for its bytes and for runs of zero bytes,
// which it sends as copies of the byte before (distance 1). It looks for no
// other repeats, so it needs no window and no hash table, and what it writes
// for a piece refers to nothing before the piece: every piece inflates on its
// own.
//
// A piece that is not the last ends on a byte boundary after an empty stored
// block (as zlib's sync flush does), without the final-block mark, so that
// pieces coded on different threads join, in order, into one deflate stream.
// A piece that Huffman coding would make larger than itself is stored (and
// ends with the empty block too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imageio {

class PngDeflater {
public:
    // The most bytes Compress writes for count bytes.
    static size_t Bound(size_t count);

    // Codes count bytes into out (room for Bound(count)) and answers the
    // bytes written; last ends the stream.
    size_t Compress(const uint8_t* data, size_t count, bool last, uint8_t* out);

private:
    std::vector<uint32_t> zeroBits_; // reused from piece to piece
};

} // namespace imageio
