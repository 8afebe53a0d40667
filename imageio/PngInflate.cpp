#include "imageio/PngInflate.h"

#include <array>
#include <cstring>

namespace imageio {

namespace {

constexpr int kMaxCodeBits = 15;
// One look-up decodes a code of up to this many bits, or up to six literals
// whose codes fit in it together; longer codes are decoded a bit at a time.
constexpr int kTableBits = 12;
constexpr uint32_t kTableMask = (uint32_t{1} << kTableBits) - 1;

// A table entry: low holds its first four literals (the first lowest) or its
// symbol; high its fifth and sixth literals in bits 0-15, then the bits it
// takes (16-19), its literal count (20-22) and its kind (23-24). The six
// literals are stored as eight bytes, of which the count are kept.
enum Kind : uint32_t { kLiterals = 0, kSymbol = 1, kSlow = 2 };
constexpr uint32_t kMostLiterals = 6;

struct Entry {
    uint32_t low;
    uint32_t high;
};

constexpr Entry MakeEntry(uint32_t bits, uint32_t literals, Kind kind, uint64_t value)
{
    return {static_cast<uint32_t>(value),
            static_cast<uint32_t>(value >> 32) | bits << 16 | literals << 20 | uint32_t{kind} << 23};
}
constexpr uint32_t BitsOf(Entry e) { return (e.high >> 16) & 15; }
constexpr uint32_t LiteralsOf(Entry e) { return (e.high >> 20) & 7; }
constexpr Kind KindOf(Entry e) { return static_cast<Kind>((e.high >> 23) & 3); }

// A canonical Huffman code, for look-up and for decoding a bit at a time.
struct Code {
    std::array<uint16_t, kMaxCodeBits + 1> count{};
    std::array<uint16_t, 288> symbols{}; // by length, then by symbol
    std::array<Entry, size_t{1} << kTableBits> table{};
};

enum class Alphabet { literals, distances, codeLengths };

// Builds the code of these lengths; false when it is over-full, or
// incomplete, which only a code of one one-bit code (or none) for literals
// and distances may be. Bits that are no code's send the decoder to the slow
// path, which finds no symbol. Literals (symbols below 256 of the
// literal/length alphabet) are packed up to three to an entry.
bool Build(Code& code, const uint8_t* lengths, int symbols, Alphabet alphabet)
{
    const bool literalAlphabet = alphabet == Alphabet::literals;
    code.count.fill(0);
    for (int s = 0; s < symbols; ++s) {
        ++code.count[lengths[s]];
    }
    code.count[0] = 0;
    int32_t left = 1;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        left = left * 2 - code.count[static_cast<size_t>(bits)];
        if (left < 0) {
            return false;
        }
    }
    int longest = kMaxCodeBits;
    while (longest > 0 && code.count[static_cast<size_t>(longest)] == 0) {
        --longest;
    }
    if (left > 0 && (alphabet == Alphabet::codeLengths || longest > 1)) {
        return false;
    }
    std::array<uint16_t, kMaxCodeBits + 2> offset{};
    std::array<uint32_t, kMaxCodeBits + 1> next{};
    uint32_t canonical = 0;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        offset[static_cast<size_t>(bits) + 1] =
            static_cast<uint16_t>(offset[static_cast<size_t>(bits)] + code.count[static_cast<size_t>(bits)]);
        canonical = (canonical + code.count[static_cast<size_t>(bits) - 1]) << 1;
        next[static_cast<size_t>(bits)] = canonical;
    }
    std::array<Entry, size_t{1} << kTableBits> single;
    single.fill(MakeEntry(0, 0, kSlow, 0));
    for (int s = 0; s < symbols; ++s) {
        const uint32_t bits = lengths[s];
        if (bits == 0) {
            continue;
        }
        code.symbols[offset[bits]++] = static_cast<uint16_t>(s);
        // Codes go out from their top bit first, and the stream is read from
        // each byte's low bit: the table is indexed by the reversed code.
        uint32_t c = next[bits]++;
        uint32_t reversed = 0;
        for (uint32_t i = 0; i < bits; ++i) {
            reversed = reversed << 1 | (c & 1);
            c >>= 1;
        }
        if (bits > kTableBits) {
            continue;
        }
        const bool literal = literalAlphabet && s < 256;
        const Entry e = MakeEntry(bits, literal ? 1 : 0, literal ? kLiterals : kSymbol, static_cast<uint32_t>(s));
        for (uint32_t i = reversed; i <= kTableMask; i += uint32_t{1} << bits) {
            single[i] = e;
        }
    }
    if (!literalAlphabet) {
        code.table = single;
        return true;
    }
    for (uint32_t i = 0; i <= kTableMask; ++i) {
        const Entry e = single[i];
        if (KindOf(e) != kLiterals) {
            code.table[i] = e;
            continue;
        }
        uint32_t taken = BitsOf(e);
        uint64_t literals = e.low;
        uint32_t n = 1;
        while (n < kMostLiterals) {
            // The bits after the first codes, as many as the look-up has.
            const Entry after = single[i >> taken];
            if (KindOf(after) != kLiterals || taken + BitsOf(after) > kTableBits) {
                break;
            }
            literals |= uint64_t{after.low} << (8 * n);
            taken += BitsOf(after);
            ++n;
        }
        code.table[i] = MakeEntry(taken, n, kLiterals, literals);
    }
    return true;
}

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class Inflater {
public:
    Inflater(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes)
        : in_(in), inBytes_(inBytes), out_(out), outBegin_(out), outEnd_(out + outBytes)
    {
    }

    bool Run()
    {
        for (;;) {
            if (Overrun()) {
                return false;
            }
            Refill();
            const uint32_t header = Take(3);
            bool good = false;
            switch (header >> 1) {
            case 0: good = Stored(); break;
            case 1: good = Fixed(); break;
            case 2: good = Dynamic(); break;
            default: return false;
            }
            if (!good) {
                return false;
            }
            if ((header & 1) != 0) {
                break;
            }
        }
        // The last block must end in the input's last byte, with the output full.
        const uint64_t consumed = uint64_t{position_} * 8 - bitsLeft_;
        return out_ == outEnd_ && (consumed + 7) / 8 == inBytes_;
    }

private:
    // After it, at least 24 bits are buffered; past the input's end they are
    // zeros, and Overrun says whether any were used.
    void Refill()
    {
        if (position_ + 4 <= inBytes_) {
            uint32_t word;
            std::memcpy(&word, in_ + position_, 4);
            buffer_ |= word << bitsLeft_;
            position_ += (31 - bitsLeft_) >> 3;
            bitsLeft_ |= 24;
            return;
        }
        while (bitsLeft_ <= 24) {
            const uint32_t byte = position_ < inBytes_ ? in_[position_] : 0;
            ++position_;
            buffer_ |= byte << bitsLeft_;
            bitsLeft_ += 8;
        }
    }

    bool Overrun() const { return uint64_t{position_} * 8 - bitsLeft_ > uint64_t{inBytes_} * 8; }

    // At most 24 bits, after a refill.
    uint32_t Take(uint32_t bits)
    {
        const uint32_t v = buffer_ & ((uint32_t{1} << bits) - 1);
        Drop(bits);
        return v;
    }

    void Drop(uint32_t bits)
    {
        buffer_ >>= bits;
        bitsLeft_ -= bits;
    }

    // A symbol of the code, a bit at a time (at least 15 bits buffered): -1
    // when the bits are no code's.
    int Slow(const Code& code)
    {
        uint32_t c = 0;
        uint32_t first = 0;
        uint32_t index = 0;
        for (uint32_t bits = 1; bits <= kMaxCodeBits; ++bits) {
            c |= (buffer_ >> (bits - 1)) & 1;
            const uint32_t count = code.count[bits];
            if (c - first < count) {
                Drop(bits);
                return code.symbols[index + c - first];
            }
            index += count;
            first = (first + count) << 1;
            c <<= 1;
        }
        return -1;
    }

    // A symbol that is not packed literals (at least 15 bits buffered).
    int Symbol(const Code& code, Entry e)
    {
        if (KindOf(e) == kSlow) {
            return Slow(code);
        }
        Drop(BitsOf(e));
        return static_cast<int>(e.low);
    }

    bool Literals(Entry e)
    {
        const uint32_t n = LiteralsOf(e);
        if (static_cast<size_t>(outEnd_ - out_) < n) {
            return false;
        }
        const uint64_t bytes = uint64_t{e.high} << 32 | e.low;
        for (uint32_t i = 0; i < n; ++i) {
            out_[i] = static_cast<uint8_t>(bytes >> (8 * i));
        }
        out_ += n;
        Drop(BitsOf(e));
        return true;
    }

    bool Stored()
    {
        Drop(bitsLeft_ & 7);
        position_ -= bitsLeft_ / 8;
        buffer_ = 0;
        bitsLeft_ = 0;
        if (position_ + 4 > inBytes_) {
            return false;
        }
        const uint8_t* p = in_ + position_;
        const uint32_t length = uint32_t{p[0]} | uint32_t{p[1]} << 8;
        const uint32_t complement = uint32_t{p[2]} | uint32_t{p[3]} << 8;
        position_ += 4;
        if ((length ^ 0xFFFF) != complement || inBytes_ - position_ < length ||
            static_cast<size_t>(outEnd_ - out_) < length) {
            return false;
        }
        if (length > 0) {
            std::memcpy(out_, in_ + position_, length);
        }
        out_ += length;
        position_ += length;
        return true;
    }

    bool Fixed()
    {
        // The distance code has 32 five-bit codes, of which the last two are
        // no distance's.
        std::array<uint8_t, 288 + 32> lengths{};
        for (int s = 0; s < 288; ++s) {
            lengths[static_cast<size_t>(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        }
        for (int s = 288; s < 288 + 32; ++s) {
            lengths[static_cast<size_t>(s)] = 5;
        }
        return Build(literals_, lengths.data(), 288, Alphabet::literals) &&
               Build(distances_, lengths.data() + 288, 32, Alphabet::distances) &&
               Codes();
    }

    bool Dynamic()
    {
        const uint32_t literalCount = Take(5) + 257;
        const uint32_t distanceCount = Take(5) + 1;
        const uint32_t lengthCount = Take(4) + 4;
        if (literalCount > 286 || distanceCount > 30) {
            return false;
        }
        static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::array<uint8_t, 19> lengthLengths{};
        for (uint32_t i = 0; i < lengthCount; ++i) {
            Refill();
            lengthLengths[kOrder[i]] = static_cast<uint8_t>(Take(3));
        }
        if (!Build(distances_, lengthLengths.data(), 19, Alphabet::codeLengths)) {
            return false;
        }
        std::array<uint8_t, 286 + 30> lengths{};
        const uint32_t total = literalCount + distanceCount;
        uint32_t n = 0;
        while (n < total) {
            Refill();
            const int s = Symbol(distances_, distances_.table[buffer_ & kTableMask]);
            if (s < 0) {
                return false;
            }
            if (s < 16) {
                lengths[n++] = static_cast<uint8_t>(s);
                continue;
            }
            uint32_t repeat = 0;
            uint8_t value = 0;
            if (s == 16) {
                if (n == 0) {
                    return false;
                }
                value = lengths[n - 1];
                repeat = 3 + Take(2);
            } else if (s == 17) {
                repeat = 3 + Take(3);
            } else {
                repeat = 11 + Take(7);
            }
            if (repeat > total - n) {
                return false;
            }
            std::memset(&lengths[n], value, repeat);
            n += repeat;
        }
        if (lengths[256] == 0) {
            return false; // no end of block
        }
        return Build(literals_, lengths.data(), static_cast<int>(literalCount), Alphabet::literals) &&
               Build(distances_, lengths.data() + literalCount, static_cast<int>(distanceCount), Alphabet::distances) && Codes();
    }

    // Packed literals for as long as the input and the output have room for
    // whole look-ups, with the state in registers: the time goes here.
    void LiteralRun()
    {
        const Entry* table = literals_.table.data();
        uint32_t buffer = buffer_;
        uint32_t bitsLeft = bitsLeft_;
        size_t position = position_;
        uint8_t* out = out_;
        // Two look-ups store sixteen bytes at most.
        while (position + 4 <= inBytes_ && outEnd_ - out >= 16) {
            uint32_t word;
            std::memcpy(&word, in_ + position, 4);
            buffer |= word << bitsLeft;
            position += (31 - bitsLeft) >> 3;
            bitsLeft |= 24;
            Entry e = table[buffer & kTableMask];
            if (KindOf(e) != kLiterals) {
                break;
            }
            std::memcpy(out, &e, 8);
            out += LiteralsOf(e);
            buffer >>= BitsOf(e);
            bitsLeft -= BitsOf(e);
            e = table[buffer & kTableMask];
            if (KindOf(e) != kLiterals) {
                break;
            }
            std::memcpy(out, &e, 8);
            out += LiteralsOf(e);
            buffer >>= BitsOf(e);
            bitsLeft -= BitsOf(e);
        }
        buffer_ = buffer;
        bitsLeft_ = bitsLeft;
        position_ = position;
        out_ = out;
    }

    // A Huffman block's codes, to its end of block.
    bool Codes()
    {
        for (;;) {
            LiteralRun();
            Refill();
            Entry e = literals_.table[buffer_ & kTableMask];
            if (KindOf(e) == kLiterals) {
                if (!Literals(e)) {
                    return false;
                }
                // An entry takes at most 12 of the 24 bits a refill leaves.
                e = literals_.table[buffer_ & kTableMask];
                if (KindOf(e) == kLiterals) {
                    if (!Literals(e)) {
                        return false;
                    }
                    continue;
                }
                Refill();
            }
            const int s = Symbol(literals_, e);
            if (s < 0) {
                return false;
            }
            if (s < 256) {
                if (out_ == outEnd_) {
                    return false;
                }
                *out_++ = static_cast<uint8_t>(s);
                continue;
            }
            if (s == 256) {
                return true;
            }
            const uint32_t lengthSymbol = static_cast<uint32_t>(s) - 257;
            if (lengthSymbol >= kLengthBase.size()) {
                return false;
            }
            const uint32_t length = kLengthBase[lengthSymbol] + Take(kLengthExtra[lengthSymbol]);
            Refill();
            const int d = Symbol(distances_, distances_.table[buffer_ & kTableMask]);
            if (d < 0 || d >= static_cast<int>(kDistanceBase.size())) {
                return false;
            }
            Refill();
            const uint32_t distance = kDistanceBase[static_cast<size_t>(d)] + Take(kDistanceExtra[static_cast<size_t>(d)]);
            if (distance > static_cast<size_t>(out_ - outBegin_) || length > static_cast<size_t>(outEnd_ - out_)) {
                return false;
            }
            const uint8_t* from = out_ - distance;
            if (distance == 1) {
                std::memset(out_, *from, length);
            } else if (distance >= length) {
                std::memcpy(out_, from, length);
            } else {
                for (uint32_t i = 0; i < length; ++i) {
                    out_[i] = from[i];
                }
            }
            out_ += length;
        }
    }

    const uint8_t* in_;
    size_t inBytes_;
    size_t position_ = 0; // the next byte to buffer; may run past the end
    uint32_t buffer_ = 0;
    uint32_t bitsLeft_ = 0;
    uint8_t* out_;
    uint8_t* outBegin_;
    uint8_t* outEnd_;
    Code literals_;
    Code distances_; // also the code-length code while a header is read
};

} // namespace

bool InflateExactly(const uint8_t* in, size_t inBytes, uint8_t* out, size_t outBytes)
{
    Inflater inflater(in, inBytes, out, outBytes);
    return inflater.Run();
}

} // namespace imageio
