// The fast coder's pieces are checked with zlib: each inflates on its own to
// its bytes, and pieces joined behind a zlib header and the Adler-32 of all
// their bytes make a stream that zlib inflates with its checksum checked.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "CoderBytes.h"
#include "imageio/PngDeflate.h"

namespace {

using coder_testing::Bytes;
using coder_testing::Compress;
using coder_testing::Content;
using coder_testing::Make;
using imageio::PngDeflater;

// Zero runs around the shortest one coded as a copy (8), the longest copy
// (258) and the lengths that leave one or two bytes after whole copies.
uint8_t RunsOfEveryLength(size_t i)
{
    static const size_t kRuns[] = {1, 2, 3, 6, 7, 8, 9, 10, 16, 257, 258, 259, 260, 261, 262, 516, 517, 518, 1000};
    size_t period = 0;
    for (size_t r : kRuns) {
        period += r + 1;
    }
    size_t at = i % period;
    for (size_t r : kRuns) {
        if (at < r) {
            return 0;
        }
        if (at == r) {
            return 1;
        }
        at -= r + 1;
    }
    return 1;
}

const Content kContents[] = {
    {"zeros", [](size_t, std::mt19937&) { return uint8_t{0}; }},
    {"flat", [](size_t, std::mt19937&) { return uint8_t{0xBF}; }},
    {"noise", [](size_t, std::mt19937& r) { return static_cast<uint8_t>(r()); }},
    {"ramp", [](size_t i, std::mt19937&) { return static_cast<uint8_t>(i * 3 / 7); }},
    // up-filtered video: small differences, alpha's zero every fourth byte
    {"video", [](size_t i, std::mt19937& r) { return i % 4 == 3 ? uint8_t{0} : static_cast<uint8_t>(r() % 9 - 4); }},
    {"runs", [](size_t i, std::mt19937&) { return RunsOfEveryLength(i); }},
};

// Raw inflate of one piece alone; the output must end where the input does.
Bytes InflateAlone(const Bytes& piece, size_t expected, bool last)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    Bytes out(expected + 1);
    z.next_in = const_cast<uint8_t*>(piece.data());
    z.avail_in = static_cast<uInt>(piece.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_SYNC_FLUSH);
    EXPECT_EQ(r, last ? Z_STREAM_END : Z_OK);
    EXPECT_EQ(z.avail_in, 0u) << "bytes left over";
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

const size_t kSizes[] = {1, 7, 8, 9, 100, 70000, 300000};

TEST(PngDeflate, EachPieceInflatesAloneToItsBytes)
{
    PngDeflater deflater;
    for (const Content& content : kContents) {
        for (size_t n : kSizes) {
            const Bytes data = Make(content, n, static_cast<uint32_t>(n));
            for (bool last : {false, true}) {
                const Bytes piece = Compress(deflater, data, last);
                EXPECT_TRUE(InflateAlone(piece, n, last) == data) << content.name << ", " << n << " bytes, last "
                                                                  << last;
                if (!last) {
                    // The empty stored block that ends every piece but the last, stored ones too.
                    ASSERT_GE(piece.size(), 4u);
                    EXPECT_EQ(Bytes(piece.end() - 4, piece.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}))
                        << content.name << ", " << n << " bytes";
                }
            }
        }
    }
}

TEST(PngDeflate, JoinedPiecesAreOneZlibStream)
{
    PngDeflater deflater;
    Bytes stream = {0x78, 0x01};
    Bytes all;
    int piece = 0;
    for (const Content& content : kContents) {
        for (size_t n : {size_t{9}, size_t{5000}, size_t{70000}}) {
            const Bytes data = Make(content, n, static_cast<uint32_t>(piece));
            const bool last = piece == 3 * static_cast<int>(std::size(kContents)) - 1;
            const Bytes coded = Compress(deflater, data, last);
            stream.insert(stream.end(), coded.begin(), coded.end());
            all.insert(all.end(), data.begin(), data.end());
            ++piece;
        }
    }
    const uLong adler = adler32(1, all.data(), static_cast<uInt>(all.size()));
    for (int shift = 24; shift >= 0; shift -= 8) {
        stream.push_back(static_cast<uint8_t>(adler >> shift));
    }
    Bytes out(all.size());
    uLongf outBytes = out.size();
    ASSERT_EQ(uncompress(out.data(), &outBytes, stream.data(), stream.size()), Z_OK);
    EXPECT_EQ(outBytes, all.size());
    EXPECT_TRUE(out == all);
}

TEST(PngDeflate, IncompressibleBytesCostLittleMoreThanThemselves)
{
    PngDeflater deflater;
    const Bytes noise = Make(kContents[2], 300000, 1);
    const Bytes piece = Compress(deflater, noise, false);
    // Stored blocks of at most 65535 bytes, then the empty one that ends the piece.
    EXPECT_LE(piece.size(), noise.size() + 5 * (noise.size() / 65535 + 1) + 5);
    const Bytes zeros = Make(kContents[0], 300000, 1);
    EXPECT_LT(Compress(deflater, zeros, false).size(), zeros.size() / 100);
}

} // namespace
