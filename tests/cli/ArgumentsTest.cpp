// Sizes as a person types them: plain bytes, or a number with a unit.

#include <gtest/gtest.h>

#include "cli/Arguments.h"

namespace {

TEST(ByteSize, TakesTheUsualSuffixes)
{
    // A bare letter or an iB unit counts in powers of 1024, a KB, MB or GB unit in powers of 1000:
    // 32M is 33554432, 32MB is 32000000.
    const struct {
        const char* text;
        int64_t bytes;
    } sizes[] = {
        {"0", 0},           {"4096", 4096},          {"4096B", 4096},
        {"1K", 1024},       {"1k", 1024},            {"1KiB", 1024},       {"1kib", 1024}, {"1KB", 1000},
        {"32M", 32 << 20},  {"32MiB", 32 << 20},     {"32MB", 32000000},   {"32 MiB", 32 << 20},
        {"2G", int64_t{2} << 30}, {"2GiB", int64_t{2} << 30}, {"2GB", 2000000000},
    };
    for (const auto& size : sizes) {
        EXPECT_EQ(cli::ParseByteSize(size.text), std::optional<int64_t>(size.bytes)) << size.text;
    }
}

TEST(ByteSize, RefusesWhatIsNoSize)
{
    // The last two are refused for size, not form: 9999999999999999 would still fit int64_t, while
    // 999999999999999 times 2^30 would not.
    for (const char* text : {"", "M", "-1", "+1", "1.5M", "1T", "1 K B", "1MM", " 1", "0x10",
                             "9999999999999999", "999999999999999G"}) {
        EXPECT_EQ(cli::ParseByteSize(text), std::nullopt) << text;
    }
}

} // namespace
