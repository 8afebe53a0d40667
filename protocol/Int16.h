// Explicit 16-bit arithmetic. The host's rectangles, counters and document
// sizes are signed 16-bit values whose sums and products wrap; these helpers
// make every wrap visible instead of leaving it to integer promotion.
#pragma once

#include <cstdint>

namespace cadrelune {

// The low 16 bits of a 32-bit value, as a signed 16-bit value (two's complement).
constexpr int16_t Low16(int32_t value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
}

constexpr int16_t Add16(int16_t a, int16_t b) { return Low16(int32_t{a} + int32_t{b}); }
constexpr int16_t Sub16(int16_t a, int16_t b) { return Low16(int32_t{a} - int32_t{b}); }
constexpr int16_t Mul16(int16_t a, int16_t b)
{
    // The product of two int16 values fits in 32 bits only as unsigned arithmetic
    // in the worst case (-32768 * -32768 = 2^30 fits; keep it unsigned anyway).
    return Low16(static_cast<int32_t>(static_cast<uint32_t>(int32_t{a}) * static_cast<uint32_t>(int32_t{b})));
}

// Signed 32-bit product that keeps only the low 32 bits, as the host's
// estimate does.
constexpr int32_t MulWrap32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

static_assert(Low16(0x12345) == 0x2345);
static_assert(Low16(0x8000) == -32768);
static_assert(Add16(32767, 1) == -32768);
static_assert(Mul16(256, 128) == -32768);
static_assert(MulWrap32(30000 * 4, 30000) == static_cast<int32_t>(3600000000u));

} // namespace cadrelune
