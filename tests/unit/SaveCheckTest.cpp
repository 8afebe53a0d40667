// Save-check start: where the kept trailer comes from, the geometry test with
// its notice, and the kept records that the writer refuses before a byte is
// written.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format/TrailerRecord.h"
#include "protocol/FourCC.h"
#include "protocol/Selectors.h"
#include "support/TestHost.h"
#include "WriteFixture.h"

namespace {

using namespace cadrelune;
using testing_support::HostTest;
using write_fixture::Clip;
using write_fixture::GiveKeptRecord;
using write_fixture::GiveTrailerResource;
using write_fixture::GridClip;
using write_fixture::KeptRecordOf;

// A record as write start finds it, kept from the open or only in the
// document's "CDLs" resource, beside an RGBA 8-bit document of this size.
void GiveRecordTo(hostlib::Host& host, const TrailerRecord& record, bool fromResource, int16_t columns, int16_t rows)
{
    // The record goes into one place or the other, never both, so a test that passes fromResource
    // makes the plug-in rebuild its kept record before it can check it.
    if (fromResource) {
        GiveTrailerResource(host, record);
    } else {
        GiveKeptRecord(host, record);
    }
    // Mode 3, 8 bits and 4 channels are the values the geometry test accepts, so a refusal after
    // this call must come from the size or from the record itself.
    HostParamBlock& b = host.Block();
    b.colourMode = 3;
    b.bitsPerChannel = 8;
    b.channelCount = 4;
    b.imageColumns = columns;
    b.imageRows = rows;
}

// Five blocks of 80 + 16 = 96 rows in one grid column describe a document of 100 x 480.
const GridClip kOneColumn{Clip(5, 100, 80, 16), 5, 1};
// Blocks of 9984 + 16 = 10000 rows stand three to a grid column, and two columns of 100 with a gap
// of 10 between them give 210 x 30000. The sixth cell stays empty.
const GridClip kTwoColumns{Clip(5, 100, 9984, 16), 3, 2};

// The raw memory of the record, for comparison with the 36 bytes read back from a handle. The
// vectors can be equal only while TrailerRecord is exactly 36 bytes long.
std::vector<uint8_t> BytesOf(const TrailerRecord& record)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

// Drives prepare and start against the fixture's own host. A test supplies the record or resource
// and calls Describe before SaveCheck, because the start call compares the two.
class SaveCheckTest : public HostTest {
protected:
    // The document as the host describes it for a save.
    void Describe(int16_t columns, int16_t rows, int16_t mode = 3, int16_t bits = 8, int16_t channels = 4)
    {
        HostParamBlock& b = host.Block();
        b.imageColumns = columns;
        b.imageRows = rows;
        b.colourMode = mode;
        b.bitsPerChannel = bits;
        b.channelCount = channels;
    }

    // Returns the answer of the start call; a failed prepare is reported as a test failure but
    // does not stop the sequence.
    int16_t SaveCheck()
    {
        EXPECT_EQ(host.Call(selectorSaveCheckPrepare), 0);
        // The host's address serves merely as a non-null value. It is set after prepare, so
        // finding null afterwards shows that the start call did the clearing, whatever result it
        // gave.
        host.Block().pixelBuffer = &host; // save check clears it itself
        const int16_t result = host.Call(selectorSaveCheckStart);
        EXPECT_EQ(host.Block().pixelBuffer, nullptr);
        return result;
    }
};

TEST_F(SaveCheckTest, ADocumentPassesOnlyWithTheModeChannelsAndSizeItsGridGives)
{
    struct Case {
        GridClip clip;
        int16_t columns, rows, mode, bits, channels;
        int16_t result;
    };
    // For each grid one row matches and the others miss it in one or two values. The last two give
    // kTwoColumns the width of a single column, 100 instead of 210, and then also the height of a
    // single block, 10000 instead of 30000.
    const std::vector<Case> cases = {
        {kOneColumn, 100, 480, 3, 8, 4, 0},
        {kOneColumn, 99, 480, 3, 8, 4, resultImageChanged},
        {kOneColumn, 100, 479, 3, 8, 4, resultImageChanged},
        {kOneColumn, 100, 480, 1, 8, 4, resultImageChanged},
        {kOneColumn, 100, 480, 3, 16, 4, resultImageChanged},
        {kOneColumn, 100, 480, 3, 8, 3, resultImageChanged},
        {kOneColumn, 100, 480, 3, 8, 5, resultImageChanged},
        {kTwoColumns, 210, 30000, 3, 8, 4, 0},
        {kTwoColumns, 209, 30000, 3, 8, 4, resultImageChanged},
        {kTwoColumns, 210, 29999, 3, 8, 4, resultImageChanged},
        {kTwoColumns, 100, 30000, 3, 8, 4, resultImageChanged},
        {kTwoColumns, 100, 10000, 3, 8, 4, resultImageChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows << " mode " << c.mode << " bits " << c.bits
                                        << " channels " << c.channels);
        // This local host hides the fixture's, so that the message boxes counted below belong to
        // this case alone.
        hostlib::Host host(testing_support::LinkedEntryPoint());
        GiveKeptRecord(host, KeptRecordOf(c.clip));
        // Taken before the check so that the comparison below proves the record is left unaltered,
        // on refusal as well as on success.
        const std::vector<uint8_t> before = host.HandleBytes(host.Block().keptRecord, 36);
        HostParamBlock& b = host.Block();
        b.imageColumns = c.columns;
        b.imageRows = c.rows;
        b.colourMode = c.mode;
        b.bitsPerChannel = c.bits;
        b.channelCount = c.channels;
        EXPECT_EQ(host.Call(selectorSaveCheckStart), c.result);
        // The notice is shown once, and only for a changed document.
        EXPECT_EQ(host.MessageBoxes().size(), c.result == resultImageChanged ? 1u : 0u);
        EXPECT_EQ(host.HandleBytes(host.Block().keptRecord, 36), before);
        testing_support::ExpectCleanContract(host);
    }
}

TEST_F(SaveCheckTest, AKeptRecordIsUsedAsItStandsAndTheResourceIsNotAsked)
{
    GiveKeptRecord(host, KeptRecordOf(kOneColumn));
    // The resource describes another grid on purpose: it would need 210 x 30000, so using it for
    // the 100 x 480 document would give resultImageChanged instead of 0.
    GiveTrailerResource(host, KeptRecordOf(kTwoColumns));
    Describe(100, 480);
    EXPECT_EQ(SaveCheck(), 0);
    EXPECT_EQ(host.Count("countResources"), 0);
    EXPECT_EQ(host.Count("getResource"), 0);
}

TEST_F(SaveCheckTest, WithoutAKeptRecordTheResourceIsTakenBackByteForByte)
{
    TrailerRecord record = KeptRecordOf(kTwoColumns);
    // The reserved and spare fields get non-zero patterns, so a copy that dropped, cleared or
    // rebuilt them would fail the byte comparison.
    record.reservedLong = 0x12345678;
    record.reservedShort = 0xBEEF;
    std::memset(record.spareBytes, 0xA5, sizeof record.spareBytes);
    GiveTrailerResource(host, record);
    Describe(210, 30000);
    EXPECT_EQ(SaveCheck(), 0);

    ASSERT_NE(host.Block().keptRecord, nullptr);
    EXPECT_EQ(host.HandleBytes(host.Block().keptRecord, 36), BytesOf(record));
    const auto types = host.CallsNamed("countResources");
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].args[0], FourCC("CDLs"));
    const auto gets = host.CallsNamed("getResource");
    ASSERT_EQ(gets.size(), 1u);
    // One fetch, of type "CDLs" at index 0, is all that is needed to restore the record.
    EXPECT_EQ(gets[0].args, std::vector<int64_t>({FourCC("CDLs"), 0}));
    EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(SaveCheckTest, ADocumentWithNeitherRecordNorResourceIsRefusedWithoutNotice)
{
    Describe(100, 480);
    // Having no record is answered differently from a changed image: resultBadParameters, with no
    // notice and no empty handle left in keptRecord.
    EXPECT_EQ(SaveCheck(), resultBadParameters);
    EXPECT_EQ(host.Block().keptRecord, nullptr);
    EXPECT_TRUE(host.MessageBoxes().empty());
    // Only the StateRecord was made.
    EXPECT_EQ(host.Count("newHandle"), 1);
}

TEST_F(SaveCheckTest, NoHandleForTheKeptRecordGivesNoMemory)
{
    GiveTrailerResource(host, KeptRecordOf(kOneColumn));
    Describe(100, 480);
    ASSERT_EQ(host.Call(selectorSaveCheckPrepare), 0); // makes the StateRecord
    // Prepare has used the first newHandle call, so the second is the one for the kept record.
    // Without the separate prepare above, the count would not single out that handle.
    host.FailAt("newHandle", 2, 0);
    EXPECT_EQ(host.Call(selectorSaveCheckStart), resultNoMemory);
    EXPECT_EQ(host.Block().keptRecord, nullptr);
    // The handle is obtained before the resource is asked for, so a failed allocation ends the
    // check without a getResource call.
    EXPECT_EQ(host.Count("getResource"), 0);
    EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(SaveCheckTest, AFailedGetResourceLeavesAZeroedRecordThatALaterCheckRefusesWithTheNotice)
{
    GiveTrailerResource(host, KeptRecordOf(kOneColumn));
    Describe(100, 480);
    host.FailAt("getResource", 1, 0);
    EXPECT_EQ(SaveCheck(), resultNoMemory);
    // The handle was already in place when getResource failed, and it stays there with 36 zero
    // bytes.
    ASSERT_NE(host.Block().keptRecord, nullptr);
    EXPECT_EQ(host.HandleBytes(host.Block().keptRecord, 36), std::vector<uint8_t>(36, 0));
    EXPECT_TRUE(host.MessageBoxes().empty());

    // The zeroed record now counts as the kept one, so the resource is not asked again and the
    // getResource count stays at 1. Its grid cannot describe 100 x 480. Its signature is zero too,
    // yet the answer is resultImageChanged, which shows that the geometry test runs before the
    // record check.
    EXPECT_EQ(SaveCheck(), resultImageChanged);
    EXPECT_EQ(host.MessageBoxes().size(), 1u);
    EXPECT_EQ(host.Count("getResource"), 1);
}

// Kept records that reading a file could not have left. Each is paired with
// the document size its grid fields imply, so that the geometry test passes
// and only the record check can refuse it.
TEST(SaveCheckRecord, RecordsTheReaderCouldNotHaveLeftAreRefusedBeforeAnyWrite)
{
    struct Case {
        const char* what;
        int32_t frameCount;
        int16_t frameWidth, frameHeight, separatorRows, columnGap, gridRows, gridColumns;
        // Columns are gridColumns x frameWidth + (gridColumns - 1) x columnGap, and rows are
        // gridRows x (frameHeight + separatorRows). With 0 grid columns that is 0 - 10 = -10, and
        // with -1 it is -100 - 20 = -120. A width of 32770 does not fit 16 bits and is stored as
        // 32770 - 65536 = -32766.
        int16_t columns, rows; // the document the grid fields describe
    };
    // The size limits concern bytes at 4 per pixel. One block of 32767 x 16385 takes 2147549180
    // bytes, just over 2^31 = 2147483648. With 538 blocks of 4000000 bytes, the last begins at 537
    // x 4000000 = 2148000000, also beyond it. The three-column grid has six cells, enough for five
    // frames, but is refused because blocks of 10000 rows belong three to a column, in two
    // columns.
    const std::vector<Case> cases = {
        {"frame width 0", 5, 0, 80, 16, 10, 5, 1, 0, 480},
        {"frame width -4", 5, -4, 80, 16, 10, 5, 1, -4, 480},
        {"block height 0", 5, 100, 0, 0, 10, 5, 1, 100, 0},
        {"block height -1", 1, 100, 0, -1, 10, 1, 1, 100, -1},
        {"block height 30001", 1, 2, 30000, 1, 10, 1, 1, 2, 30001},
        {"frame count 0", 0, 100, 80, 16, 10, 0, 1, 100, 0},
        {"frame count -3", -3, 100, 80, 16, 10, -3, 1, 100, -288},
        {"frame block of 2^31 bytes", 1, 32767, 16385, 0, 10, 1, 1, 32767, 16385},
        {"last frame block past 2^31 bytes", 538, 1000, 1000, 0, 10, 30, 18, 18170, 30000},
        {"grid wider than 32767 columns", 30001, 16380, 1, 0, 10, 15001, 2, 32770 - 65536, 15001},
        {"column gap 0", 5, 100, 9984, 16, 0, 3, 2, 200, 30000},
        {"column gap 11", 5, 100, 9984, 16, 11, 3, 2, 211, 30000},
        {"one grid row too many", 5, 100, 80, 16, 10, 6, 1, 100, 576},
        {"one grid row too few", 5, 100, 80, 16, 10, 4, 1, 100, 384},
        {"three grid columns for two", 5, 100, 9984, 16, 10, 2, 3, 320, 20000},
        {"grid columns 0", 5, 100, 80, 16, 10, 5, 0, -10, 480},
        {"grid columns -1", 5, 100, 80, 16, 10, 5, -1, -120, 480},
        {"32768 frames", 32768, 100, 80, 16, 10, 310, 106, 11650, 29760},
        {"40000 frames", 40000, 100, 80, 16, 10, 311, 129, 14180, 29856},
    };
    for (const Case& c : cases) {
        for (const bool fromResource : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (fromResource ? ", from \"CDLs\"" : ", kept"));
            hostlib::Host host(testing_support::LinkedEntryPoint());
            TrailerRecord record = KeptRecordOf(GridClip{Clip(c.frameCount, c.frameWidth, c.frameHeight,
                                                              c.separatorRows), c.gridRows, c.gridColumns});
            // The gap is set on the finished record because the Clip and GridClip values above do
            // not carry it, and two of the cases differ from a valid record in the gap alone.
            record.columnGap = c.columnGap;
            GiveRecordTo(host, record, fromResource, c.columns, c.rows);
            EXPECT_EQ(host.Call(selectorSaveCheckStart), resultBadParameters);
            EXPECT_TRUE(host.MessageBoxes().empty());

            // Write start, reached with such a record all the same, refuses it
            // before it sets anything or asks for memory.
            ASSERT_EQ(host.Call(selectorWritePrepare), 0);
            EXPECT_EQ(host.Call(selectorWriteStart), resultBadParameters);
            EXPECT_TRUE(host.LastChangedOffsets().empty());
            EXPECT_EQ(host.Count("allocateBuffer"), 0);
            testing_support::ExpectCleanContract(host);
        }
    }
}

TEST(SaveCheckRecord, ASignatureOtherThanTrovIsRefusedBeforeAnyWrite)
{
    // One bit off "Trov", its bytes in the other order, and none at all.
    for (const int32_t signature : {FourCC("Urov"), FourCC("vorT"), 0}) {
        for (const bool fromResource : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << signature << (fromResource ? ", from \"CDLs\"" : ", kept"));
            hostlib::Host host(testing_support::LinkedEntryPoint());
            TrailerRecord record = KeptRecordOf(kOneColumn);
            record.signature = signature;
            // The size fits kOneColumn and the other fields are valid, so the signature alone can
            // cause the refusal.
            GiveRecordTo(host, record, fromResource, 100, 480);
            EXPECT_EQ(host.Call(selectorSaveCheckStart), resultBadParameters);
            EXPECT_TRUE(host.MessageBoxes().empty());
            ASSERT_EQ(host.Call(selectorWritePrepare), 0);
            EXPECT_EQ(host.Call(selectorWriteStart), resultBadParameters);
            EXPECT_EQ(host.Count("allocateBuffer"), 0);
            testing_support::ExpectCleanContract(host);
        }
    }
}

TEST(SaveCheckRecord, TheLargestCountableClipPasses)
{
    // 32767 frames of 100 x 80 with 16 separator rows: 106 grid columns of 310.
    hostlib::Host host(testing_support::LinkedEntryPoint());
    GiveKeptRecord(host, KeptRecordOf(GridClip{Clip(32767, 100, 80, 16), 310, 106}));
    HostParamBlock& b = host.Block();
    b.colourMode = 3;
    b.bitsPerChannel = 8;
    b.channelCount = 4;
    // The width is 106 x 100 + 105 x 10 = 11650 and the height 310 x 96 = 29760. The refused case
    // of 32768 frames has this same grid and document size, so the two together fix the frame
    // count limit at 32767.
    b.imageColumns = 11650;
    b.imageRows = 29760;
    EXPECT_EQ(host.Call(selectorSaveCheckStart), 0);
    testing_support::ExpectCleanContract(host);
}

} // namespace
