// The trailer's file form as the hosts and tools decode and encode it, against
// the bytes the tests' own clip writer lays down for the same fields.
#include <gtest/gtest.h>

#include <cstring>

#include "format/TrailerBytes.h"
#include "support/ClipWriter.h"

namespace {

using testing_support::ClipShape;

// The name becomes the suffix of the generated test's name, so it must be unique in the table and
// hold only letters, digits and underscores.
struct TrailerCase {
    const char* name;
    ClipShape shape;
};

// Changes its own copy of the shape, so a table row can be built from Clip in one expression.
ClipShape Stored(ClipShape shape, int16_t gap, int16_t rows, int16_t columns)
{
    shape.storedColumnGap = gap;
    shape.storedGridRows = rows;
    shape.storedGridColumns = columns;
    return shape;
}

// The parameter takes an array of exactly five chars, so a literal of another length does not
// compile. The four letters are copied and the terminator is dropped.
ClipShape Signed(ClipShape shape, const char (&signature)[5])
{
    std::memcpy(shape.signature, signature, 4);
    return shape;
}

// A value such as 300, 0x012C, has two different bytes and shows a swapped order; the negative
// values and the limits show a lost sign or a field cut too narrow.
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
    // The first character lands in the highest byte: "Trov" gives 0x54726F76. Going through
    // uint8_t keeps a character above 0x7F from being sign-extended over its neighbours, and
    // uint32_t keeps the shift by 24 out of a signed type.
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
    // The copy below reads a fixed count of bytes, so a shorter vector must end the test here.
    ASSERT_EQ(file.size(), size_t{cadrelune::kTrailerBytes});
    uint8_t bytes[cadrelune::kTrailerBytes];
    std::memcpy(bytes, file.data(), sizeof bytes);

    const cadrelune::TrailerRecord decoded = cadrelune::DecodeTrailer(bytes);
    const cadrelune::TrailerRecord expected = RecordOf(shape);
    EXPECT_EQ(std::memcmp(&decoded, &expected, sizeof decoded), 0);

    uint8_t encoded[cadrelune::kTrailerBytes];
    // Encodes the record built by RecordOf, not the decoded one, so that a decoding mistake cannot
    // cancel a matching encoding mistake.
    cadrelune::EncodeTrailer(expected, encoded);
    EXPECT_EQ(std::vector<uint8_t>(encoded, encoded + sizeof encoded), file);

    EXPECT_EQ(cadrelune::IsTrailerSignature(decoded.signature), std::memcmp(shape.signature, "Trov", 4) == 0);
}

INSTANTIATE_TEST_SUITE_P(Trailers, TrailerBytesTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
