// The trailer's file form as the hosts and tools decode and encode it, against
// the bytes the tests' own clip writer lays down for the same fields.
#include <gtest/gtest.h>

#include <cstring>

#include "format/TrailerBytes.h"
#include "support/ClipWriter.h"

namespace {

using testing_support::ClipShape;

struct TrailerCase {
    const char* name;
    ClipShape shape;
};

ClipShape Stored(ClipShape shape, int16_t gap, int16_t rows, int16_t columns)
{
    shape.storedColumnGap = gap;
    shape.storedGridRows = rows;
    shape.storedGridColumns = columns;
    return shape;
}

ClipShape Signed(ClipShape shape, const char (&signature)[5])
{
    std::memcpy(shape.signature, signature, 4);
    return shape;
}

const TrailerCase kCases[] = {
    {"worked_example", testing_support::Clip(5, 4, 3, 1)},
    {"grid_fields_as_saved", Stored(testing_support::Clip(300, 320, 240, 16), 10, 100, 3)},
    {"every_field_negative", Stored(testing_support::Clip(INT32_MIN, -32768, -1, -2), -10, -32768, -1)},
    {"every_field_highest", Stored(testing_support::Clip(INT32_MAX, 32767, 32767, 32767), 32767, 32767, 32767)},
    {"another_signature", Signed(testing_support::Clip(1, 1, 1, 0), "Urov")},
};

void PrintTo(const TrailerCase& c, std::ostream* out) { *out << c.name; }

// The record a decode must give: every field of the shape as it stands.
cadrelune::TrailerRecord RecordOf(const ClipShape& s)
{
    cadrelune::TrailerRecord r{};
    r.signature = static_cast<int32_t>(uint32_t{static_cast<uint8_t>(s.signature[0])} << 24 |
                                       uint32_t{static_cast<uint8_t>(s.signature[1])} << 16 |
                                       uint32_t{static_cast<uint8_t>(s.signature[2])} << 8 |
                                       uint32_t{static_cast<uint8_t>(s.signature[3])});
    r.frameCount = s.frameCount;
    r.reservedLong = s.reservedLong;
    r.frameWidth = s.frameWidth;
    r.frameHeight = s.frameHeight;
    r.separatorRows = s.separatorRows;
    r.reservedShort = s.reservedShort;
    r.columnGap = s.storedColumnGap;
    r.gridRows = s.storedGridRows;
    r.gridColumns = s.storedGridColumns;
    std::memcpy(r.spareBytes, s.spareBytes, sizeof r.spareBytes);
    return r;
}

class TrailerBytesTable : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(TrailerBytesTable, DecodeAndEncodeMatchTheFileLayout)
{
    const ClipShape& shape = GetParam().shape;
    const std::vector<uint8_t> file = testing_support::TrailerFileBytes(shape);
    ASSERT_EQ(file.size(), size_t{cadrelune::kTrailerBytes});
    uint8_t bytes[cadrelune::kTrailerBytes];
    std::memcpy(bytes, file.data(), sizeof bytes);

    const cadrelune::TrailerRecord decoded = cadrelune::DecodeTrailer(bytes);
    const cadrelune::TrailerRecord expected = RecordOf(shape);
    EXPECT_EQ(std::memcmp(&decoded, &expected, sizeof decoded), 0);

    uint8_t encoded[cadrelune::kTrailerBytes];
    cadrelune::EncodeTrailer(expected, encoded);
    EXPECT_EQ(std::vector<uint8_t>(encoded, encoded + sizeof encoded), file);

    EXPECT_EQ(cadrelune::IsTrailerSignature(decoded.signature), std::memcmp(shape.signature, "Trov", 4) == 0);
}

INSTANTIATE_TEST_SUITE_P(Trailers, TrailerBytesTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A written tail as the clip writer lays it down: 64 bytes per pixel of
// frameWidth, zeros, then the trailer.
TEST(TrailerBytes, TheWrittenTailIsZerosThenTheTrailer)
{
    const ClipShape shape = Stored(testing_support::Clip(5, 4, 3, 1), 10, 2, 3);
    const std::vector<uint8_t> file = testing_support::ClipBytes(shape);
    const cadrelune::TrailerRecord record = RecordOf(shape);
    ASSERT_EQ(cadrelune::WrittenTailBytes(record), 256);
    std::vector<uint8_t> tail(256, 0xEE);
    cadrelune::EncodeTail(record, tail.data());
    EXPECT_EQ(tail, std::vector<uint8_t>(file.end() - 256, file.end()));
}

// A new record takes the sizes that fit its signed 16-bit fields, and only
// those.
TEST(TrailerBytes, ANewRecordHoldsTheSignatureAndTheSizes)
{
    cadrelune::TrailerRecord record{};
    ASSERT_TRUE(cadrelune::NewRecord(7, 32767, -32768, 0, record));
    EXPECT_EQ(record.signature, 0x54726F76);
    EXPECT_EQ(record.frameCount, 7);
    EXPECT_EQ(record.frameWidth, 32767);
    EXPECT_EQ(record.frameHeight, -32768);
    EXPECT_EQ(record.separatorRows, 0);
    EXPECT_EQ(record.columnGap, 0);
    EXPECT_EQ(record.gridRows, 0);
    EXPECT_EQ(record.gridColumns, 0);

    const struct {
        int32_t width, height, separator;
    } kUnfit[] = {{32768, 1, 0}, {1, -32769, 0}, {1, 1, 32768}};
    for (const auto& u : kUnfit) {
        cadrelune::TrailerRecord untouched{};
        untouched.frameCount = 99;
        EXPECT_FALSE(cadrelune::NewRecord(1, u.width, u.height, u.separator, untouched)) << u.width << " " << u.height
                                                                                         << " " << u.separator;
        EXPECT_EQ(untouched.frameCount, 99);
    }
}

} // namespace
