#include "imageio/PngDeflate.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "imageio/PngKernels.h"

namespace imageio {

namespace {

// Zero runs shorter than this go out as literals: with the zero byte's short
// code they cost about what a copy does.
constexpr size_t kMinRun = 8;
constexpr size_t kMaxCopy = 258;
constexpr int kEndOfBlock = 256;
constexpr int kSymbols = 286; // literals, end of block, the 29 lengths
constexpr int kMaxCodeBits = 15;
constexpr int kMaxLengthCodeBits = 7; // the code that codes the code lengths
// The histogram looks at one stretch of this many bytes in every four.
constexpr size_t kSampleStretch = 16 << 10;
constexpr size_t kStoredMax = 65535;

// Copy lengths 3 to 258 by their length symbols (257 + index) and extra bits.
struct LengthCode {
    uint16_t symbol;
    uint8_t extraBits;
    uint16_t base;
};

constexpr std::array<LengthCode, 29> kLengthCodes = {{
    {257, 0, 3},   {258, 0, 4},   {259, 0, 5},   {260, 0, 6},   {261, 0, 7},   {262, 0, 8},
    {263, 0, 9},   {264, 0, 10},  {265, 1, 11},  {266, 1, 13},  {267, 1, 15},  {268, 1, 17},
    {269, 2, 19},  {270, 2, 23},  {271, 2, 27},  {272, 2, 31},  {273, 3, 35},  {274, 3, 43},
    {275, 3, 51},  {276, 3, 59},  {277, 4, 67},  {278, 4, 83},  {279, 4, 99},  {280, 4, 115},
    {281, 5, 131}, {282, 5, 163}, {283, 5, 195}, {284, 5, 227}, {285, 0, 258},
}};

const LengthCode& CodeOfLength(size_t length)
{
    size_t i = kLengthCodes.size() - 1;
    while (kLengthCodes[i].base > length) {
        --i;
    }
    return kLengthCodes[i];
}

// Cuts a run of zeros after the literal zero into copies of 3 to 258 bytes;
// a remainder of one or two goes out as literal zeros.
template <class Copy, class Zeros>
void SplitRun(size_t length, const Copy& copy, const Zeros& zeros)
{
    while (length >= 3) {
        size_t n = std::min(length, kMaxCopy);
        if (length - n > 0 && length - n < 3) {
            n = length - 3;
        }
        copy(n);
        length -= n;
    }
    zeros(length);
}

// --- finding the runs in the zero-byte map -------------------------------------------

// The first run of at least kMinRun zero bytes that starts at or after pos and
// ends by end; end when there is none. bits holds one word past end's.
size_t NextRun(const uint32_t* bits, size_t pos, size_t end)
{
    size_t word = pos / 32;
    uint64_t below = ~uint64_t{0} << (pos % 32);
    while (word * 32 < end) {
        uint64_t v = (bits[word] | uint64_t{bits[word + 1]} << 32) & below;
        v &= v >> 1;
        v &= v >> 2;
        v &= v >> 4; // bit i: bytes i to i + 7 are zero
        static_assert(kMinRun == 8);
        const uint32_t starts = static_cast<uint32_t>(v);
        if (starts != 0) {
            const size_t s = word * 32 + static_cast<size_t>(__builtin_ctz(starts));
            return s + kMinRun <= end ? s : end;
        }
        below = ~uint64_t{0};
        ++word;
    }
    return end;
}

// The first non-zero byte at or after pos, or end.
size_t RunEnd(const uint32_t* bits, size_t pos, size_t end)
{
    size_t word = pos / 32;
    uint32_t v = ~bits[word] & (~uint32_t{0} << (pos % 32));
    while (v == 0 && (word + 1) * 32 < end) {
        v = ~bits[++word];
    }
    if (v == 0) {
        return end;
    }
    return std::min(end, word * 32 + static_cast<size_t>(__builtin_ctz(v)));
}

// Literals and zero runs of data[begin, end), in order, to the sink.
template <class Sink>
void Tokenize(const uint8_t* data, size_t begin, size_t end, const uint32_t* bits, Sink& sink)
{
    size_t pos = begin;
    while (pos < end) {
        const size_t run = NextRun(bits, pos, end);
        if (run > pos) {
            sink.Literals(data + pos, run - pos);
        }
        if (run == end) {
            return;
        }
        const size_t stop = RunEnd(bits, run, end);
        sink.Literals(data + run, 1); // the zero the copies repeat
        sink.Run(stop - run - 1);
        pos = stop;
    }
}

// --- the code ----------------------------------------------------------------------

struct Counter {
    std::array<std::array<uint32_t, 256>, 4> literals{};
    std::array<uint32_t, kSymbols> symbols{};

    void Literals(const uint8_t* p, size_t n)
    {
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++literals[0][p[i]];
            ++literals[1][p[i + 1]];
            ++literals[2][p[i + 2]];
            ++literals[3][p[i + 3]];
        }
        for (; i < n; ++i) {
            ++literals[0][p[i]];
        }
    }

    void Run(size_t length)
    {
        SplitRun(length, [this](size_t n) { ++symbols[CodeOfLength(n).symbol]; },
                 [this](size_t n) { literals[0][0] += static_cast<uint32_t>(n); });
    }

    std::array<uint32_t, kSymbols> Total() const
    {
        std::array<uint32_t, kSymbols> total = symbols;
        for (int b = 0; b < 256; ++b) {
            total[b] = literals[0][b] + literals[1][b] + literals[2][b] + literals[3][b];
        }
        return total;
    }
};

// Code lengths of at most maxBits for symbols with these frequencies (zero:
// no code). At least two symbols must have a frequency.
template <size_t N>
std::array<uint8_t, N> CodeLengths(const std::array<uint32_t, N>& frequencies, int maxBits)
{
    std::array<uint16_t, N> order{};
    size_t leaves = 0;
    for (size_t s = 0; s < N; ++s) {
        if (frequencies[s] > 0) {
            order[leaves++] = static_cast<uint16_t>(s);
        }
    }
    std::sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(leaves), [&](uint16_t a, uint16_t b) {
        return frequencies[a] != frequencies[b] ? frequencies[a] < frequencies[b] : a < b;
    });
    // Huffman's merging with two queues: the sorted leaves, and the inner
    // nodes in the order they are made (which is sorted too).
    std::array<uint64_t, 2 * N> weight{};
    std::array<uint16_t, 2 * N> parent{};
    for (size_t i = 0; i < leaves; ++i) {
        weight[i] = frequencies[order[i]];
    }
    size_t nextLeaf = 0;
    size_t nextInner = leaves;
    for (size_t made = leaves; made < 2 * leaves - 1; ++made) {
        size_t pick[2];
        for (size_t& p : pick) {
            if (nextLeaf < leaves && (nextInner >= made || weight[nextLeaf] <= weight[nextInner])) {
                p = nextLeaf++;
            } else {
                p = nextInner++;
            }
        }
        weight[made] = weight[pick[0]] + weight[pick[1]];
        parent[pick[0]] = parent[pick[1]] = static_cast<uint16_t>(made);
    }
    // Depths, from the root down; counts of codes by length.
    std::array<uint8_t, 2 * N> depth{};
    std::array<uint32_t, 64> count{};
    const size_t root = 2 * leaves - 2;
    for (size_t n = root; n-- > 0;) {
        depth[n] = static_cast<uint8_t>(depth[parent[n]] + 1);
    }
    int longest = 0;
    for (size_t i = 0; i < leaves; ++i) {
        ++count[depth[i]];
        longest = std::max<int>(longest, depth[i]);
    }
    // Too long: move pairs of the longest codes up, each time splitting a
    // shorter code in two, which keeps the code complete.
    for (int bits = longest; bits > maxBits; --bits) {
        while (count[static_cast<size_t>(bits)] > 0) {
            int j = bits - 2;
            while (count[static_cast<size_t>(j)] == 0) {
                --j;
            }
            count[static_cast<size_t>(bits)] -= 2;
            count[static_cast<size_t>(bits - 1)] += 1;
            count[static_cast<size_t>(j + 1)] += 2;
            count[static_cast<size_t>(j)] -= 1;
        }
    }
    // The longest codes to the rarest symbols.
    std::array<uint8_t, N> lengths{};
    size_t next = 0;
    for (int bits = std::min(longest, maxBits); bits >= 1; --bits) {
        for (uint32_t k = 0; k < count[static_cast<size_t>(bits)]; ++k) {
            lengths[order[next++]] = static_cast<uint8_t>(bits);
        }
    }
    return lengths;
}

// The canonical codes of these lengths, bit-reversed for a writer that fills
// bytes from their low bit.
template <size_t N>
std::array<uint16_t, N> Codes(const std::array<uint8_t, N>& lengths)
{
    std::array<uint16_t, 16> count{};
    for (uint8_t l : lengths) {
        ++count[l];
    }
    count[0] = 0;
    std::array<uint16_t, 16> next{};
    uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + count[static_cast<size_t>(bits - 1)]) << 1;
        next[static_cast<size_t>(bits)] = static_cast<uint16_t>(code);
    }
    std::array<uint16_t, N> codes{};
    for (size_t s = 0; s < N; ++s) {
        const int l = lengths[s];
        if (l == 0) {
            continue;
        }
        uint32_t c = next[static_cast<size_t>(l)]++;
        uint32_t reversed = 0;
        for (int i = 0; i < l; ++i) {
            reversed = reversed << 1 | (c & 1);
            c >>= 1;
        }
        codes[s] = static_cast<uint16_t>(reversed);
    }
    return codes;
}

// Bits to bytes, lowest bit first. Each put stores four bytes at out, so the
// buffer needs four bytes of room past what is written.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}

    // At most 16 bits at a time.
    void Put(uint32_t code, uint32_t bits)
    {
        buffer_ |= code << count_;
        count_ += bits;
        std::memcpy(out_, &buffer_, 4);
        out_ += (count_ >> 4) * 2;
        buffer_ >>= count_ & 16;
        count_ &= 15;
    }

    // Pads to a byte boundary and answers where the bytes end.
    uint8_t* Finish()
    {
        std::memcpy(out_, &buffer_, 4);
        out_ += (count_ + 7) / 8;
        buffer_ = 0;
        count_ = 0;
        return out_;
    }

private:
    uint8_t* out_;
    uint32_t buffer_ = 0;
    uint32_t count_ = 0;
};

struct Emitter {
    BitWriter& bits;
    std::array<uint32_t, kSymbols> table; // code | length << 16

    void Literals(const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            const uint32_t e = table[p[i]];
            bits.Put(e & 0xFFFF, e >> 16);
        }
    }

    void Run(size_t length)
    {
        SplitRun(
            length,
            [this](size_t n) {
                const LengthCode& code = CodeOfLength(n);
                const uint32_t e = table[code.symbol];
                bits.Put(e & 0xFFFF, e >> 16);
                if (code.extraBits > 0) {
                    bits.Put(static_cast<uint32_t>(n - code.base), code.extraBits);
                }
                bits.Put(0, 1); // distance 1: the first of the two one-bit distance codes
            },
            [this](size_t n) {
                static const uint8_t kZeros[2] = {0, 0};
                Literals(kZeros, n);
            });
    }
};

// The block header of a dynamic Huffman block with these literal/length code
// lengths and two one-bit distance codes.
void PutHeader(BitWriter& bits, bool last, const std::array<uint8_t, kSymbols>& lengths)
{
    constexpr int kDistanceCodes = 2;
    std::array<uint32_t, 19> frequencies{};
    for (uint8_t l : lengths) {
        ++frequencies[l];
    }
    frequencies[1] += kDistanceCodes;
    // A code must have two symbols; a lone one is given a partner.
    if (std::count_if(frequencies.begin(), frequencies.end(), [](uint32_t f) { return f > 0; }) < 2) {
        ++frequencies[frequencies[0] > 0 ? 1 : 0];
    }
    const std::array<uint8_t, 19> lengthLengths = CodeLengths(frequencies, kMaxLengthCodeBits);
    const std::array<uint16_t, 19> lengthCodes = Codes(lengthLengths);
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int sent = 19;
    while (sent > 4 && lengthLengths[kOrder[sent - 1]] == 0) {
        --sent;
    }
    bits.Put(last ? 1 : 0, 1);
    bits.Put(2, 2); // dynamic Huffman codes
    bits.Put(kSymbols - 257, 5);
    bits.Put(kDistanceCodes - 1, 5);
    bits.Put(static_cast<uint32_t>(sent - 4), 4);
    for (int i = 0; i < sent; ++i) {
        bits.Put(lengthLengths[kOrder[i]], 3);
    }
    for (uint8_t l : lengths) {
        bits.Put(lengthCodes[l], lengthLengths[l]);
    }
    for (int d = 0; d < kDistanceCodes; ++d) {
        bits.Put(lengthCodes[1], lengthLengths[1]);
    }
}

size_t StoredBytes(size_t count) { return count + 5 * std::max<size_t>(1, (count + kStoredMax - 1) / kStoredMax); }

size_t Store(const uint8_t* data, size_t count, bool last, uint8_t* out)
{
    uint8_t* o = out;
    do {
        const size_t n = std::min(count, kStoredMax);
        count -= n;
        *o++ = last && count == 0 ? 1 : 0; // the block header, padded to the byte
        const uint16_t length = static_cast<uint16_t>(n);
        const uint16_t complement = static_cast<uint16_t>(~length);
        *o++ = static_cast<uint8_t>(length);
        *o++ = static_cast<uint8_t>(length >> 8);
        *o++ = static_cast<uint8_t>(complement);
        *o++ = static_cast<uint8_t>(complement >> 8);
        if (n > 0) {
            std::memcpy(o, data, n);
        }
        o += n;
        data += n;
    } while (count > 0);
    return static_cast<size_t>(o - out);
}

} // namespace

size_t PngDeflater::Bound(size_t count) { return 2 * count + 1024; }

size_t PngDeflater::Compress(const uint8_t* data, size_t count, bool last, uint8_t* out)
{
    if (count == 0) {
        return Store(data, 0, last, out);
    }
    const size_t words = count / 32 + 2;
    zeroBits_.resize(words);
    zeroBits_[words - 1] = 0;
    zeroBits_[words - 2] = 0;
    kernels::ZeroBits(data, count, zeroBits_.data());

    Counter counter;
    if (count <= 4 * kSampleStretch) {
        Tokenize(data, 0, count, zeroBits_.data(), counter);
    } else {
        for (size_t begin = 0; begin < count; begin += 4 * kSampleStretch) {
            Tokenize(data, begin, std::min(count, begin + kSampleStretch), zeroBits_.data(), counter);
        }
    }
    std::array<uint32_t, kSymbols> frequencies = counter.Total();
    // Every symbol gets a code: the sample may have missed some.
    for (uint32_t& f : frequencies) {
        f = f * 2 + 1;
    }
    const std::array<uint8_t, kSymbols> lengths = CodeLengths(frequencies, kMaxCodeBits);
    const std::array<uint16_t, kSymbols> codes = Codes(lengths);

    BitWriter bits(out);
    Emitter emitter{bits, {}};
    for (int s = 0; s < kSymbols; ++s) {
        emitter.table[static_cast<size_t>(s)] = codes[static_cast<size_t>(s)] | uint32_t{lengths[static_cast<size_t>(s)]} << 16;
    }
    PutHeader(bits, last, lengths);
    Tokenize(data, 0, count, zeroBits_.data(), emitter);
    bits.Put(emitter.table[kEndOfBlock] & 0xFFFF, emitter.table[kEndOfBlock] >> 16);
    if (!last) {
        bits.Put(0, 3); // an empty stored block: its header, then the byte boundary
    }
    uint8_t* end = bits.Finish();
    if (!last) {
        static const uint8_t kEmpty[4] = {0, 0, 0xFF, 0xFF};
        std::memcpy(end, kEmpty, 4);
        end += 4;
    }
    const size_t coded = static_cast<size_t>(end - out);
    if (coded > StoredBytes(count) + (last ? 0 : 5)) {
        size_t stored = Store(data, count, last, out);
        if (!last && count > 0) {
            // Ends like every other piece, so that a reader can tell where it ends.
            stored += Store(data, 0, false, out + stored);
        }
        return stored;
    }
    return coded;
}

} // namespace imageio
