// Which rule the one trailer check names for each set of rules: the hosts'
// two rules of their own, the writer's, and the first broken rule winning.
// The reader's rules alone are tried through the plug-in's open
// (ReadRefusalTest).
#include <gtest/gtest.h>

#include "format/TrailerCheck.h"
#include "protocol/FourCC.h"

namespace {

using cadrelune::TrailerRule;

struct CheckCase {
    const char* name;
    int32_t frames;
    int16_t width, height, separator;
    int16_t gridRows, gridColumns; // stored, with a gap of 10
    TrailerRule reader, host, writer;
};

// 8192 x 8192 blocks are 2^28 bytes: 8 of them fill 2 GiB exactly, in 3 grid
// columns of 3 rows.
const CheckCase kCases[] = {
    {"sound", 5, 4, 3, 1, 5, 1, TrailerRule::none, TrailerRule::none, TrailerRule::none},
    {"negative_picture_rows", 1, 4, -5, 10, 1, 1, TrailerRule::none, TrailerRule::negativeRows,
     TrailerRule::none},
    {"frame_blocks_of_2_gib", 8, 8192, 8192, 0, 3, 3, TrailerRule::none, TrailerRule::none, TrailerRule::none},
    {"frame_blocks_past_2_gib", 9, 8192, 8192, 0, 3, 3, TrailerRule::frameOffset, TrailerRule::frameBlocks,
     TrailerRule::frameOffset},
    {"frames_past_the_save_counter", 32768, 1, 1, 0, 16384, 2, TrailerRule::none, TrailerRule::none,
     TrailerRule::framesWritten},
    {"grid_fields_not_derived", 5, 4, 3, 1, 4, 2, TrailerRule::none, TrailerRule::none, TrailerRule::gridFields},
    {"first_broken_rule_named", 0, 0, 3, 1, 0, 1, TrailerRule::frameWidth, TrailerRule::frameWidth,
     TrailerRule::frameWidth},
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class TrailerCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(TrailerCheckTable, NamesTheFirstBrokenRuleOfEachSet)
{
    const CheckCase& c = GetParam();
    cadrelune::TrailerRecord record{};
    record.signature = cadrelune::kTrailerSignature;
    record.frameCount = c.frames;
    record.frameWidth = c.width;
    record.frameHeight = c.height;
    record.separatorRows = c.separator;
    record.columnGap = 10;
    record.gridRows = c.gridRows;
    record.gridColumns = c.gridColumns;
    EXPECT_EQ(cadrelune::CheckTrailer(record, cadrelune::kReaderRules), c.reader);
    EXPECT_EQ(cadrelune::CheckTrailer(record, cadrelune::kHostRules), c.host);
    EXPECT_EQ(cadrelune::CheckTrailer(record, cadrelune::kWriterRules), c.writer);
}

INSTANTIATE_TEST_SUITE_P(Rules, TrailerCheckTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "Urov" over a record that breaks every other rule too.
TEST(TrailerCheck, TheSignatureComesBeforeEveryOtherRule)
{
    cadrelune::TrailerRecord record{};
    record.signature = 0x55726F76;
    for (const uint8_t sets : {cadrelune::kReaderRules, cadrelune::kHostRules, cadrelune::kWriterRules}) {
        EXPECT_EQ(cadrelune::CheckTrailer(record, sets), TrailerRule::signature);
    }
}

} // namespace
