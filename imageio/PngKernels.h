// The byte loops of PNG coding, each in the widest form the processor runs:
// the up filter and its inverse, the Adler-32 of the zlib stream, and the map
// of zero bytes that the deflate coder finds its runs in. The 32-bit build
// cannot assume any vector unit, so every loop exists as plain code, SSE2,
// SSE4.1 (with SSSE3's byte multiply) and AVX2, and the widest one the
// processor has is chosen once, at start-up. Every form gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imageio::kernels {

enum class Level : int { plain = 0, sse2 = 1, sse41 = 2, avx2 = 3 };

// The widest level this processor runs.
Level Best();
// The level in use (Best() unless Use() chose a narrower one).
Level Active();
// Chooses a level, at most Best(); answers the one now in use. For tests and
// benchmarks, before any coding starts.
Level Use(Level level);
const char* Name(Level level);

// out = row - above, byte by byte (modulo 256); row itself when above is null.
void UpFilter(const uint8_t* row, const uint8_t* above, uint8_t* out, size_t count);
// row += above, byte by byte (the up filter undone in place).
void UpUnfilter(uint8_t* row, const uint8_t* above, size_t count);
// The Adler-32 of count more bytes, continuing from adler (1 to start).
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t count);
// Bit i % 32 of bits[i / 32] is set when data[i] is zero, for i < count;
// bits must hold (count + 31) / 32 words; bits past count are clear.
void ZeroBits(const uint8_t* data, size_t count, uint32_t* bits);

} // namespace imageio::kernels
