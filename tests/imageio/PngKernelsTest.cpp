// Every level of the byte loops gives what the plain loops (and zlib's
// Adler-32) give, for lengths around each vector width and the block at
// which the Adler sums are reduced.
#include <gtest/gtest.h>

#include <random>
#include <vector>
#include <zlib.h>

#include "imageio/PngKernels.h"

namespace {

using imageio::kernels::Level;
namespace kernels = imageio::kernels;

// Runs each byte kernel at a chosen level and compares it with a plain loop or with zlib. The
// fixture switches the level through kernels::Use, so the kernel calls in the test bodies take no
// level and depend on SetUp having run. Inputs come from a seeded generator in which a byte is
// zero about once in zeroEvery, which must not be 0. The other bytes are made odd, so no further
// zeros slip in.
std::vector<uint8_t> Bytes(size_t count, uint32_t seed, int zeroEvery)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        b = random() % static_cast<uint32_t>(zeroEvery) == 0 ? 0 : static_cast<uint8_t>(random() | 1);
    }
    return bytes;
}

class KernelLevels : public ::testing::TestWithParam<Level> {
protected:
    void SetUp() override
    {
        // Relies on Level's values rising with what the processor needs. The skip returns before
        // Use, so an unsupported level is never selected.
        if (static_cast<int>(GetParam()) > static_cast<int>(kernels::Best())) {
            GTEST_SKIP() << "this processor has no " << kernels::Name(GetParam());
        }
        kernels::Use(GetParam());
    }
    // The level outlasts the test, so it is put back for whatever runs next.
    void TearDown() override { kernels::Use(kernels::Best()); }
};

const size_t kLengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 100, 5535, 5536, 5537, 5552, 5553, 20000, 70001};

TEST_P(KernelLevels, FiltersUndoEachOtherAndMatchTheBytes)
{
    for (size_t n : kLengths) {
        const std::vector<uint8_t> row = Bytes(n + 1, static_cast<uint32_t>(n), 3);
        const std::vector<uint8_t> above = Bytes(n + 1, static_cast<uint32_t>(n) + 7, 5);
        // Byte 0 is a guard that must still be 0xAA after the filter has written from byte 1.
        std::vector<uint8_t> filtered(n + 1, 0xAA);
        // Offset by one byte: nothing may assume alignment.
        kernels::UpFilter(row.data() + 1, above.data() + 1, filtered.data() + 1, n);
        for (size_t i = 0; i < n; ++i) {
            // The cast wraps the difference modulo 256: 3 - 5 gives 254.
            ASSERT_EQ(filtered[i + 1], static_cast<uint8_t>(row[i + 1] - above[i + 1])) << n << " bytes, at " << i;
        }
        EXPECT_EQ(filtered[0], 0xAA);
        // Undoes the filter in place, so filtered must hold the original row afterwards.
        kernels::UpUnfilter(filtered.data() + 1, above.data() + 1, n);
        EXPECT_TRUE(std::equal(filtered.begin() + 1, filtered.end(), row.begin() + 1)) << n << " bytes";
    }
}

TEST_P(KernelLevels, Adler32IsZlibs)
{
    for (size_t n : kLengths) {
        const std::vector<uint8_t> bytes = Bytes(n, static_cast<uint32_t>(n) * 3, 7);
        const std::vector<uint8_t> ones(n, 0xFF); // the largest sums
        for (const std::vector<uint8_t>* b : {&bytes, &ones}) {
            const uint32_t start = 65520u << 16 | 65520u; // both sums one below the modulus
            // An empty vector's data() may be null, for which zlib returns 1 instead of the
            // running sum, so this case is checked without zlib.
            if (n == 0) {
                EXPECT_EQ(kernels::Adler32(start, b->data(), 0), start);
                continue;
            }
            EXPECT_EQ(kernels::Adler32(start, b->data(), n), adler32(start, b->data(), static_cast<uInt>(n)))
                << n << " bytes";
            EXPECT_EQ(kernels::Adler32(1, b->data(), n), adler32(1, b->data(), static_cast<uInt>(n))) << n << " bytes";
        }
    }
}

TEST_P(KernelLevels, ZeroBitsMarkTheZeroBytesOnly)
{
    for (size_t n : kLengths) {
        const std::vector<uint8_t> bytes = Bytes(n, static_cast<uint32_t>(n) * 5, 2);
        // For n = 33 this is three words: two for the map and one guard. Starting from all ones
        // shows up any bit the kernel fails to clear.
        std::vector<uint32_t> bits((n + 31) / 32 + 1, 0xFFFFFFFFu);
        kernels::ZeroBits(bytes.data(), n, bits.data());
        // Goes on to the end of the last word, as the bits past n (33 to 63 for n = 33) must be
        // clear.
        for (size_t i = 0; i < (n + 31) / 32 * 32; ++i) {
            const bool set = (bits[i / 32] >> (i % 32) & 1) != 0;
            ASSERT_EQ(set, i < n && bytes[i] == 0) << n << " bytes, at " << i;
        }
        EXPECT_EQ(bits.back(), 0xFFFFFFFFu) << "a word past the map was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, KernelLevels, ::testing::Values(Level::plain, Level::sse2, Level::sse41, Level::avx2),
                         [](const ::testing::TestParamInfo<Level>& info) {
                             std::string name = kernels::Name(info.param);
                             // Test names may hold only letters, digits and underscores, so dots
                             // are dropped.
                             name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
                             return name;
                         });

} // namespace
