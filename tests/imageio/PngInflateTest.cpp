// The fast inflater against zlib: streams from zlib's coders of every block
// kind and from the PNG coder inflate to their bytes; what it accepts of a
// damaged stream, zlib inflates to the same bytes; and the ways a stream can
// fail to fill the output exactly are refused.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "CoderBytes.h"
#include "imageio/PngDeflate.h"
#include "imageio/PngInflate.h"

namespace {

using coder_testing::Bytes;
using coder_testing::Content;
using coder_testing::Make;
using imageio::InflateExactly;

const Content kContents[] = {
    {"zeros", [](size_t, std::mt19937&) { return uint8_t{0}; }},
    {"noise", [](size_t, std::mt19937& r) { return static_cast<uint8_t>(r()); }},
    {"ramp", [](size_t i, std::mt19937&) { return static_cast<uint8_t>(i * 3 / 7); }},
    // up-filtered video: small differences, alpha's zero every fourth byte
    {"video", [](size_t i, std::mt19937& r) { return i % 4 == 3 ? uint8_t{0} : static_cast<uint8_t>(r() % 9 - 4); }},
    // words from a few letters: copies of every length and distance
    {"text", [](size_t, std::mt19937& r) { return static_cast<uint8_t>("aabbbcd e"[r() % 9]); }},
    // runs of zeros between single bytes
    {"runs", [](size_t i, std::mt19937&) { return static_cast<uint8_t>(i % 301 == 0 || i % 17 == 0 ? 7 : 0); }},
};

// A raw deflate stream of data by zlib.
Bytes ZlibDeflate(const Bytes& data, int level, int strategy)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A PNG coder's piece that is not the last, made a whole stream by a final
// empty stored block, as the reader does.
Bytes PieceStream(const Bytes& data, bool last)
{
    imageio::PngDeflater deflater;
    Bytes out = coder_testing::Compress(deflater, data, last);
    if (!last) {
        out.insert(out.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
    }
    return out;
}

// zlib's raw inflate; false unless the stream ends with the input and gives
// exactly outBytes.
bool ZlibInflate(const Bytes& in, size_t outBytes, Bytes& out)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    out.assign(outBytes + 1, 0);
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    const bool whole = r == Z_STREAM_END && z.avail_in == 0 && z.total_out == outBytes;
    out.resize(z.total_out);
    inflateEnd(&z);
    return whole;
}

bool Fast(const Bytes& in, size_t outBytes, Bytes& out)
{
    out.assign(outBytes, 0xA5);
    return InflateExactly(in.data(), in.size(), out.data(), outBytes);
}

struct Coder {
    const char* name;
    std::function<Bytes(const Bytes&)> code;
};

const Coder kCoders[] = {
    {"stored", [](const Bytes& d) { return ZlibDeflate(d, 0, Z_DEFAULT_STRATEGY); }},
    {"zlib1", [](const Bytes& d) { return ZlibDeflate(d, 1, Z_DEFAULT_STRATEGY); }},
    {"zlib9", [](const Bytes& d) { return ZlibDeflate(d, 9, Z_DEFAULT_STRATEGY); }},
    {"fixed", [](const Bytes& d) { return ZlibDeflate(d, 6, Z_FIXED); }},
    {"huffman", [](const Bytes& d) { return ZlibDeflate(d, 6, Z_HUFFMAN_ONLY); }},
    {"rle", [](const Bytes& d) { return ZlibDeflate(d, 6, Z_RLE); }},
    {"piece", [](const Bytes& d) { return PieceStream(d, false); }},
    {"last piece", [](const Bytes& d) { return PieceStream(d, true); }},
};

TEST(PngInflate, EveryCoderAndContentInflatesToItsBytes)
{
    for (const Coder& coder : kCoders) {
        for (const Content& content : kContents) {
            for (size_t size : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{1000}, size_t{300000}}) {
                SCOPED_TRACE(std::string(coder.name) + ", " + content.name + ", " + std::to_string(size) + " bytes");
                const Bytes data = Make(content, size, static_cast<uint32_t>(size));
                const Bytes stream = coder.code(data);
                Bytes out;
                ASSERT_TRUE(Fast(stream, data.size(), out));
                EXPECT_EQ(out, data);
            }
        }
    }
}

TEST(PngInflate, RefusesStreamsThatDoNotFillTheOutputExactly)
{
    const Bytes data = Make(kContents[3], 50000, 1);
    for (const Coder& coder : kCoders) {
        SCOPED_TRACE(coder.name);
        const Bytes stream = coder.code(data);
        Bytes out;
        EXPECT_FALSE(Fast(stream, data.size() - 1, out)) << "output short by one";
        EXPECT_FALSE(Fast(stream, data.size() + 1, out)) << "one byte left over";
        Bytes longer = stream;
        longer.push_back(0);
        EXPECT_FALSE(Fast(longer, data.size(), out)) << "a byte after the last block";
        const Bytes cut(stream.begin(), stream.end() - 1);
        EXPECT_FALSE(Fast(cut, data.size(), out)) << "the last byte cut";
    }
    // A stream of one non-final piece, without the final block after it.
    const Bytes piece = PieceStream(data, false);
    Bytes out;
    EXPECT_FALSE(Fast(Bytes(piece.begin(), piece.end() - 5), data.size(), out));
}

// Bits into bytes from the low bit; Huffman codes go in from their top bit.
struct BitStream {
    Bytes bytes;
    int used = 8;
    void Put(uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() = static_cast<uint8_t>(bytes.back() | ((value >> i) & 1) << used++);
        }
    }
    void Code(uint32_t code, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            Put(code >> i, 1);
        }
    }
};

// Hand-made final fixed-code blocks, each with one fault the coders never make.
TEST(PngInflate, RefusesWhatNoDecoderMay)
{
    struct Case {
        const char* name;
        std::function<void(BitStream&)> body; // after the fixed block's header
        size_t outBytes;
    };
    // Fixed codes: literal 'a' (97) is 0x30 + 97 in 8 bits, length symbols
    // 257-279 are 7-bit codes from 1, 280-287 8-bit codes from 0xC0.
    const auto literal = [](BitStream& b) { b.Code(0x30 + 'a', 8); };
    const auto end = [](BitStream& b) { b.Code(0, 7); };
    const Case cases[] = {
        {"a copy from before the output",
         [&](BitStream& b) {
             literal(b);
             b.Code(1, 7); // length 3
             b.Code(1, 5); // distance 2
             end(b);
         },
         4},
        {"length symbol 286",
         [&](BitStream& b) {
             literal(b);
             b.Code(0xC6, 8);
             b.Code(0, 5);
             end(b);
         },
         4},
        {"distance symbol 30",
         [&](BitStream& b) {
             literal(b);
             b.Code(1, 7);
             b.Code(30, 5);
             end(b);
         },
         4},
        {"a copy past the output",
         [&](BitStream& b) {
             literal(b);
             b.Code(1, 7);
             b.Code(0, 5);
             end(b);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitStream b;
        b.Put(1, 1); // final
        b.Put(1, 2); // fixed codes
        c.body(b);
        Bytes out;
        EXPECT_FALSE(Fast(b.bytes, c.outBytes, out));
        Bytes zlibOut;
        EXPECT_FALSE(ZlibInflate(b.bytes, c.outBytes, zlibOut));
    }
    // The same block with a good copy (distance 1) is taken.
    BitStream good;
    good.Put(1, 1);
    good.Put(1, 2);
    literal(good);
    good.Code(1, 7);
    good.Code(0, 5);
    end(good);
    Bytes out;
    ASSERT_TRUE(Fast(good.bytes, 4, out));
    EXPECT_EQ(out, Bytes(4, 'a'));
}

// Damage anywhere: what the fast inflater takes, zlib takes too, with the same bytes.
TEST(PngInflate, WhatItTakesOfADamagedStreamZlibInflatesAlike)
{
    std::mt19937 random(18);
    int taken = 0;
    for (const Coder& coder : kCoders) {
        for (const Content& content : kContents) {
            const Bytes data = Make(content, 4000, 5);
            const Bytes stream = coder.code(data);
            for (int trial = 0; trial < 60; ++trial) {
                Bytes damaged = stream;
                const size_t at = random() % damaged.size();
                // Most flips near the start, where the block header is.
                const size_t where = trial % 2 == 0 ? at % std::min<size_t>(damaged.size(), 64) : at;
                damaged[where] = static_cast<uint8_t>(damaged[where] ^ (1u << (random() % 8)));
                Bytes fast;
                if (!Fast(damaged, data.size(), fast)) {
                    continue;
                }
                ++taken;
                SCOPED_TRACE(std::string(coder.name) + ", " + content.name + ", byte " + std::to_string(where));
                Bytes zlibOut;
                ASSERT_TRUE(ZlibInflate(damaged, data.size(), zlibOut));
                EXPECT_EQ(fast, zlibOut);
            }
        }
    }
    EXPECT_GT(taken, 0); // some flips only change a literal
}

} // namespace
