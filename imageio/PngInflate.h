// An inflater made for the pieces the PNG deflate coder writes: long runs of
// literals with short codes, which it decodes up to three at a time from one
// table look-up, and only now and then a copy. It decodes any deflate stream
// of stored, fixed and dynamic Huffman blocks, but is strict: a stream it
// does not take whole (an incomplete or over-full code, a copy from before
// the output, output that does not come out at exactly the size asked, bits
// past the input) is refused, and the caller may hand it to a general
// inflater, which says whether it is really broken.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imageio {

// Inflates the raw deflate stream in[0, inBytes) into out, which it must
// fill exactly: true when the stream's last block ends in the input's last
// byte and has given exactly outBytes bytes. On false, out holds anything.
bool InflateExactly(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes);

} // namespace imageio
