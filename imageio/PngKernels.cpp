/*
 * Computes the PNG up filter and its inverse, the Adler-32 checksum and a bit map of zero bytes,
 * in plain, SSE2, SSE4.1 and AVX2 versions that give the same results. The CPU is probed once,
 * during static initialisation, and the table row of its best level becomes the shared gTable. The
 * public calls go through that pointer, which Use can move to a lower level. The vector versions
 * work in whole 16- or 32-byte steps and hand the tail to the plain ones, so they read nothing
 * past count.
 */
#include "imageio/PngKernels.h"

#include <cstring>
#include <immintrin.h>

namespace imageio::kernels {

namespace {

// The largest prime below 65536: a sum reduced by it fits in 16 bits, so the two sums pack into
// one 32-bit value.
constexpr uint32_t kAdlerBase = 65521;
// The most bytes whose sums cannot pass 32 bits before they are reduced.
constexpr size_t kAdlerBlock = 5552;
// The same, a whole number of 32-byte steps.
constexpr size_t kAdlerVectorBlock = 5536;

// --- plain ---------------------------------------------------------------------

void UpFilterPlain(const uint8_t* row, const uint8_t* above, uint8_t* out, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // The difference wraps modulo 256, which loses nothing: 3 under 5 is stored as 254, and
        // unfiltering gives 254 + 5 = 259, which is 3 again.
        out[i] = static_cast<uint8_t>(row[i] - above[i]);
    }
}

void UpUnfilterPlain(uint8_t* row, const uint8_t* above, size_t count)
{
    // Works in place. The row above must already be unfiltered, so an image has to be undone from
    // its top row down.
    for (size_t i = 0; i < count; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + above[i]);
    }
}

uint32_t Adler32Plain(uint32_t adler, const uint8_t* data, size_t count)
{
    // The low half is one plus the sum of the bytes when the checksum starts from 1; the high half
    // sums the low half's values after each byte. From 1, the single byte 97 gives a = 98 and b =
    // 98, so 0x00620062. The result can be passed back in to continue with the next bytes.
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    while (count > 0) {
        size_t n = count < kAdlerBlock ? count : kAdlerBlock;
        count -= n;
        for (; n > 0; --n) {
            a += *data++;
            b += a;
        }
        // Reducing once a block is enough as long as both halves came in below 65521: 5552 bytes
        // of 255 bring b to at most 4294690200, just under 2^32.
        a %= kAdlerBase;
        b %= kAdlerBase;
    }
    return b << 16 | a;
}

// Bits from i on (a multiple of 32), for the bytes no vector step covered.
void ZeroBitsPlain(const uint8_t* data, size_t i, size_t count, uint32_t* bits)
{
    for (; i < count; ++i) {
        // The first bit of a word clears it, so the caller need not zero the map. This is why i
        // must start on a multiple of 32: starting mid-word would OR into whatever the word held.
        // With 40 bytes, word 1 gets bits 0-7 and its upper 24 bits stay zero.
        if (i % 32 == 0) {
            bits[i / 32] = 0;
        }
        bits[i / 32] |= uint32_t{data[i] == 0} << (i % 32);
    }
}

void ZeroBitsPlainAll(const uint8_t* data, size_t count, uint32_t* bits) { ZeroBitsPlain(data, 0, count, bits); }

// Folds the lane sums of one vector block into the running sums: s1 gained
// sum1, and s2 gained n times the old s1, step times the lanes' running s1
// totals, and the weighted sums.
uint32_t FoldAdler(uint32_t adler, size_t n, uint64_t sum1, uint64_t runningSums, uint64_t weighted, uint32_t step)
{
    uint64_t a = adler & 0xFFFF;
    uint64_t b = adler >> 16;
    // Example with 32 bytes of 1, step 16 and adler 1: sum1 is 32, the running total 16 (the first
    // step's sum, seen once by the second) and the weighted sum 2 * 136 = 272. So b = 1 * 32 + 16
    // * 16 + 272 = 560 and a = 33, as byte by byte. The old a must be used here, so a is updated
    // after b.
    b += a * n + runningSums * step + weighted;
    a += sum1;
    return static_cast<uint32_t>(b % kAdlerBase) << 16 | static_cast<uint32_t>(a % kAdlerBase);
}

// --- SSE2 ----------------------------------------------------------------------

__attribute__((target("sse2"))) uint64_t Sum32Lanes(__m128i v)
{
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v);
    return uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

__attribute__((target("sse2"))) void UpFilterSse2(const uint8_t* row, const uint8_t* above, uint8_t* out,
                                                  size_t count)
{
    size_t i = 0;
    // The loads and stores are unaligned ones, so rows may start at any address. A count of 40
    // takes two steps here and leaves 8 bytes to the plain loop.
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(a, b));
    }
    UpFilterPlain(row + i, above + i, out + i, count - i);
}

__attribute__((target("sse2"))) void UpUnfilterSse2(uint8_t* row, const uint8_t* above, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(a, b));
    }
    UpUnfilterPlain(row + i, above + i, count - i);
}

__attribute__((target("sse2"))) uint32_t Adler32Sse2(uint32_t adler, const uint8_t* data, size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    // The set calls list the highest lane first, so the first byte of a step gets weight 16 and
    // the last gets 1: the number of times each is added to b by the end of its own step.
    const __m128i weightsLow = _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16);
    const __m128i weightsHigh = _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8);
    while (count >= 16) {
        // Rounded down to whole steps: 5550 bytes give a block of 5536, and the 14 left go to the
        // plain loop.
        const size_t n = (count < kAdlerVectorBlock ? count : kAdlerVectorBlock) / 16 * 16;
        __m128i sum1 = zero;
        __m128i running = zero;
        __m128i weighted = zero;
        for (size_t i = 0; i < n; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            // Must come before sum1 takes in this step. A byte then counts once for each later
            // step, and FoldAdler multiplies that by the step size; its share within its own step
            // is in the weights.
            running = _mm_add_epi32(running, sum1);
            // Leaves the sum of 8 bytes, at most 2040, in each 64-bit half, so the upper 32 bits
            // are zero and adding as 32-bit lanes is right.
            sum1 = _mm_add_epi32(sum1, _mm_sad_epu8(x, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), weightsLow));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), weightsHigh));
        }
        adler = FoldAdler(adler, n, Sum32Lanes(sum1), Sum32Lanes(running), Sum32Lanes(weighted), 16);
        data += n;
        count -= n;
    }
    return Adler32Plain(adler, data, count);
}

__attribute__((target("sse2"))) void ZeroBitsSse2(const uint8_t* data, size_t count, uint32_t* bits)
{
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    // Goes by 32 bytes although a register holds 16, so that whole map words are written and i
    // stays a multiple of 32 for ZeroBitsPlain.
    for (; i + 32 <= count; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16));
        const uint32_t low = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)));
        const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, zero)));
        bits[i / 32] = low | high << 16;
    }
    ZeroBitsPlain(data, i, count, bits);
}

// --- SSE4.1 (with SSSE3's multiply of bytes by signed bytes) --------------------

__attribute__((target("sse4.1"))) uint32_t Adler32Sse41(uint32_t adler, const uint8_t* data, size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const __m128i ones = _mm_set1_epi16(1);
    while (count >= 16) {
        const size_t n = (count < kAdlerVectorBlock ? count : kAdlerVectorBlock) / 16 * 16;
        __m128i sum1 = zero;
        __m128i running = zero;
        __m128i weighted = zero;
        for (size_t i = 0; i < n; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            running = _mm_add_epi32(running, sum1);
            sum1 = _mm_add_epi32(sum1, _mm_sad_epu8(x, zero));
            // The multiply takes its first operand as unsigned and its second as signed, so the
            // data must come first. A pair sums to at most 255 * (16 + 15) = 7905, well short of
            // where 16 bits saturate; the multiply by ones then widens the pairs to 32 bits.
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_maddubs_epi16(x, weights), ones));
        }
        adler = FoldAdler(adler, n, Sum32Lanes(sum1), Sum32Lanes(running), Sum32Lanes(weighted), 16);
        data += n;
        count -= n;
    }
    return Adler32Plain(adler, data, count);
}

// --- AVX2 ----------------------------------------------------------------------

__attribute__((target("avx2"))) uint64_t Sum32Lanes(__m256i v)
{
    uint32_t lanes[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), v);
    uint64_t sum = 0;
    for (uint32_t lane : lanes) {
        sum += lane;
    }
    return sum;
}

__attribute__((target("avx2"))) void UpFilterAvx2(const uint8_t* row, const uint8_t* above, uint8_t* out,
                                                  size_t count)
{
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_sub_epi8(a, b));
    }
    UpFilterPlain(row + i, above + i, out + i, count - i);
}

__attribute__((target("avx2"))) void UpUnfilterAvx2(uint8_t* row, const uint8_t* above, size_t count)
{
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_add_epi8(a, b));
    }
    UpUnfilterPlain(row + i, above + i, count - i);
}

__attribute__((target("avx2"))) uint32_t Adler32Avx2(uint32_t adler, const uint8_t* data, size_t count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_set_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                            21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32);
    const __m256i ones = _mm256_set1_epi16(1);
    while (count >= 32) {
        const size_t n = (count < kAdlerVectorBlock ? count : kAdlerVectorBlock) / 32 * 32;
        __m256i sum1 = zero;
        __m256i running = zero;
        __m256i weighted = zero;
        for (size_t i = 0; i < n; i += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
            running = _mm256_add_epi32(running, sum1);
            sum1 = _mm256_add_epi32(sum1, _mm256_sad_epu8(x, zero));
            // With weights up to 32 a pair reaches at most 255 * (32 + 31) = 16065, still within
            // signed 16 bits. The instructions work on the two 128-bit halves apart, which does
            // not matter as the lanes are added up in the end.
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
        }
        adler = FoldAdler(adler, n, Sum32Lanes(sum1), Sum32Lanes(running), Sum32Lanes(weighted), 32);
        data += n;
        count -= n;
    }
    return Adler32Plain(adler, data, count);
}

__attribute__((target("avx2"))) void ZeroBitsAvx2(const uint8_t* data, size_t count, uint32_t* bits)
{
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        bits[i / 32] = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero)));
    }
    ZeroBitsPlain(data, i, count, bits);
}

// --- the choice ------------------------------------------------------------------

struct Table {
    Level level;
    void (*upFilter)(const uint8_t*, const uint8_t*, uint8_t*, size_t);
    void (*upUnfilter)(uint8_t*, const uint8_t*, size_t);
    uint32_t (*adler32)(uint32_t, const uint8_t*, size_t);
    void (*zeroBits)(const uint8_t*, size_t, uint32_t*);
};

// Indexed by the number of the Level, so the rows must stand in the order of the enumerators, and
// a new level needs its row at the matching place.
constexpr Table kTables[] = {
    {Level::plain, UpFilterPlain, UpUnfilterPlain, Adler32Plain, ZeroBitsPlainAll},
    {Level::sse2, UpFilterSse2, UpUnfilterSse2, Adler32Sse2, ZeroBitsSse2},
    // SSE4.1 adds nothing to the filters and the bit map; its Adler-32 multiplies bytes directly.
    {Level::sse41, UpFilterSse2, UpUnfilterSse2, Adler32Sse41, ZeroBitsSse2},
    {Level::avx2, UpFilterAvx2, UpUnfilterAvx2, Adler32Avx2, ZeroBitsAvx2},
};

Level Detect()
{
    // Fills in the CPU data the checks below read; Detect runs during static initialisation, so it
    // does not count on that having been done.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return Level::avx2;
    }
    // The byte multiply in Adler32Sse41 is an SSSE3 instruction, hence both checks.
    if (__builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3")) {
        return Level::sse41;
    }
    if (__builtin_cpu_supports("sse2")) {
        return Level::sse2;
    }
    return Level::plain;
}

const Level kBest = Detect();
// Must stay below kBest: variables of one file are initialised in the order they are declared.
const Table* gTable = &kTables[static_cast<int>(kBest)];

} // namespace

Level Best() { return kBest; }

Level Active() { return gTable->level; }

Level Use(Level level)
{
    // A level above the CPU's best would run instructions it lacks, so it is lowered: asking for
    // AVX2 where SSE2 is best selects and returns SSE2. This relies on the levels being numbered
    // from least to most demanding.
    if (static_cast<int>(level) > static_cast<int>(kBest)) {
        level = kBest;
    }
    // A plain pointer without synchronisation: switch levels while no other thread is calling the
    // kernels.
    gTable = &kTables[static_cast<int>(level)];
    return level;
}

const char* Name(Level level)
{
    switch (level) {
    case Level::plain: return "plain";
    case Level::sse2: return "SSE2";
    case Level::sse41: return "SSE4.1";
    case Level::avx2: return "AVX2";
    }
    return "?";
}

void UpFilter(const uint8_t* row, const uint8_t* above, uint8_t* out, size_t count)
{
    // An image's first row has none above it, and PNG counts the missing row as zeros, so the
    // filtered row equals the row. Here row and out must not overlap, as memcpy demands.
    if (above == nullptr) {
        std::memcpy(out, row, count);
        return;
    }
    gTable->upFilter(row, above, out, count);
}

// Takes no null for above, unlike UpFilter: a first row is unchanged by the filter and needs no
// call.
void UpUnfilter(uint8_t* row, const uint8_t* above, size_t count) { gTable->upUnfilter(row, above, count); }

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t count) { return gTable->adler32(adler, data, count); }

// Needs room for count / 32 words, rounded up: 33 bytes fill two. Byte i is bit i % 32 of word i /
// 32.
void ZeroBits(const uint8_t* data, size_t count, uint32_t* bits) { gTable->zeroBits(data, count, bits); }

} // namespace imageio::kernels
