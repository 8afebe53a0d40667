// Opens that do not go to the end: failures of read start before and after
// the document is described, failures and cancels inside read continue, and
// clips whose file ends before the frame data their trailer claims.

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "entry/StateRecord.h"
#include "protocol/FourCC.h"
#include "protocol/Selectors.h"
#include "ReadFixture.h"

namespace {

using namespace cadrelune;
using namespace read_fixture;

// Three frames in a 2 x 2 grid: cells, a gap band in each grid row, one
// empty cell.
const GridClip kClip{Clip(3, 4, 14999, 1), 2, 2};

int32_t TransfersBeforeCell(const GridClip& clip, int32_t cell)
{
    const int32_t row = cell / clip.gridColumns;
    const int32_t column = cell % clip.gridColumns;
    return row * (2 * clip.gridColumns - 1) + 2 * column;
}

class ReadFailureTest : public ReadTest {
protected:
    void SetUp() override { UseClip("failure.cdl", kClip.shape); }

    // The bytes of the HostParamBlock that the last call changed lie within
    // keptRecord: nothing was described to the host.
    void ExpectNothingDescribed()
    {
        for (const size_t offset : host.LastChangedOffsets()) {
            EXPECT_TRUE(offset >= offsetof(HostParamBlock, keptRecord) &&
                        offset < offsetof(HostParamBlock, keptRecord) + 4)
                << "byte " << offset << " changed";
        }
        EXPECT_EQ(host.Block().pixelBuffer, nullptr);
        EXPECT_EQ(host.Count("allocateBuffer"), 0);
    }

    // Read continue without a buffer returns at once; finish frees nothing.
    void ExpectNoTransferFollows()
    {
        EXPECT_EQ(host.Call(selectorReadContinue), 0);
        EXPECT_EQ(host.Count("testCancel"), 0);
        EXPECT_TRUE(host.Transfers().empty());
        EXPECT_EQ(host.Call(selectorReadFinish), 0);
        EXPECT_EQ(host.Count("freeBuffer"), 0);
    }
};

struct StartFailure {
    const char* name;
    std::function<void(hostlib::Host&)> arrange; // called after prepare
    int16_t result;
};

class ReadStartFailureTable : public ReadFailureTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(ReadStartFailureTable, FailsBeforeAnythingIsDescribedOrAllocated)
{
    ASSERT_EQ(host.Call(selectorReadPrepare), 0);
    GetParam().arrange(host);
    EXPECT_EQ(host.Call(selectorReadStart), GetParam().result);
    ExpectNothingDescribed();
    ExpectNoTransferFollows();
}

const StartFailure kStartFailures[] = {
    {"kept_record_not_made", [](hostlib::Host& h) { h.FailAt("newHandle", h.Count("newHandle") + 1, 0); },
     resultNoMemory},
    {"copy_not_made", [](hostlib::Host& h) { h.FailAt("newHandle", h.Count("newHandle") + 2, 0); }, resultNoMemory},
    {"copy_not_stored", [](hostlib::Host& h) { h.FailAt("addResource", 1, -5000); }, -5000},
    {"trailer_not_reached", [](hostlib::Host& h) { h.FailAt("SetFPos", 1, -40); }, resultCannotRead},
    {"trailer_read_short", [](hostlib::Host& h) { h.FailAt("_lread", 4, 1); }, resultCannotRead},
    {"trailer_read_fails", [](hostlib::Host& h) { h.FailAt("_lread", 11, 0xFFFFFFFF); }, resultCannotRead},
    {"seek_back_fails_with_its_own_error", [](hostlib::Host& h) { h.FailAt("SetFPos", 2, -36); }, -36},
};

// Tests are listed by the case's name, not its bytes.
void PrintTo(const StartFailure& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Failures, ReadStartFailureTable, ::testing::ValuesIn(kStartFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadFailureTest, KeptRecordMissingAndNotMadeStaysNull)
{
    ASSERT_EQ(host.Call(selectorReadPrepare), 0);
    host.FailAt("newHandle", host.Count("newHandle") + 1, 0);
    EXPECT_EQ(host.Call(selectorReadStart), resultNoMemory);
    EXPECT_EQ(host.Block().keptRecord, nullptr);
    EXPECT_EQ(host.Count("SetFPos"), 0);
}

// Each read fills its field in the kept record straight away: a short read at
// field n leaves fields 1 to n - 1 as the file holds them and reads no further.
TEST_F(ReadFailureTest, ShortTrailerReadKeepsTheFieldsReadBeforeIt)
{
    ClipShape fields = kClip.shape;
    fields.storedGridRows = 0x1234;
    fields.storedGridColumns = 0x0567;
    UseClip("fields.cdl", fields);
    const std::vector<uint8_t> asRead = read_fixture::KeptRecordBytes({fields, 0x1234, 0x0567});
    const size_t fieldEnds[] = {4, 8, 12, 14, 16, 18, 20, 22, 24, 26, 36};

    for (int32_t n = 1; n <= 11; ++n) {
        SCOPED_TRACE("short read of field " + std::to_string(n));
        host.Block().keptRecord = nullptr;
        host.ClearFaults();
        host.ClearRecords();
        ASSERT_EQ(host.Call(selectorReadPrepare), 0);
        host.FailAt("_lread", n, 0);
        ASSERT_EQ(host.Call(selectorReadStart), resultCannotRead);
        EXPECT_EQ(host.Count("_lread"), n);

        std::vector<uint8_t> expected(36, 0);
        std::copy(asRead.begin(), asRead.begin() + static_cast<std::ptrdiff_t>(n == 1 ? 0 : fieldEnds[n - 2]),
                  expected.begin());
        EXPECT_EQ(KeptBytes(), expected);
    }
}

// A trailer refused after it is read, and one whose seek back fails, stay in
// the kept record exactly as the file holds them: no grid is derived.
TEST_F(ReadFailureTest, TrailerFailingAfterItsReadsStaysAsRead)
{
    ClipShape fields = kClip.shape;
    fields.storedColumnGap = 3;
    fields.storedGridRows = 0x1234;
    fields.storedGridColumns = 0x0567;
    std::vector<uint8_t> asRead = read_fixture::KeptRecordBytes({fields, 0x1234, 0x0567});
    asRead[20] = 3; // the stored columnGap

    UseClip("seekback.cdl", fields);
    ASSERT_EQ(host.Call(selectorReadPrepare), 0);
    host.FailAt("SetFPos", 2, -36);
    ASSERT_EQ(host.Call(selectorReadStart), -36);
    EXPECT_EQ(KeptBytes(), asRead);

    fields.signature[3] = 'w';
    UseClip("signature.cdl", fields);
    host.Block().keptRecord = nullptr;
    ASSERT_EQ(host.Call(selectorReadPrepare), 0);
    ASSERT_EQ(host.Call(selectorReadStart), resultCannotRead);
    asRead[0] = 'w'; // the signature's last character is its least significant byte
    EXPECT_EQ(KeptBytes(), asRead);
    EXPECT_EQ(host.Count("SetFPos"), 3); // the earlier open's two, then only the move to the trailer
}

TEST_F(ReadFailureTest, FileShorterThanATrailerCannotBeRead)
{
    UseBytes("short.cdl", std::vector<uint8_t>{'T', 'r', 'o', 'v', 0, 0, 0, 1, 0, 0});
    ASSERT_EQ(host.Call(selectorReadPrepare), 0);
    EXPECT_EQ(host.Call(selectorReadStart), resultCannotRead);
    ExpectNothingDescribed();
}

TEST_F(ReadFailureTest, KeptRecordSuppliedByTheHostIsFilledInPlace)
{
    const Handle supplied = host.NewHandle(36);
    host.Block().keptRecord = supplied;
    ASSERT_EQ(OpenWhole(), 0);
    EXPECT_EQ(host.Block().keptRecord, supplied);
    EXPECT_EQ(KeptBytes(), read_fixture::KeptRecordBytes(kClip));
    EXPECT_EQ(NewHandlesOf(36), 1); // only the "CDLs" copy
    read_fixture::ExpectDocumentIsGrid(host.OwnDocument(), kClip);
}

// Whether a buffer exists is decided by its id, not by the answer.
TEST_F(ReadFailureTest, AllocatorErrorIsTheResultAndAnIdStillGivesALockedBuffer)
{
    for (const bool keepsId : {false, true}) {
        SCOPED_TRACE(keepsId ? "id handed back" : "no id");
        host.Block().keptRecord = nullptr;
        host.ClearRecords();
        host.ClearFaults();
        host.options.allocateFailureKeepsId = keepsId;
        host.FailAt("allocateBuffer", 1, -1234);
        ASSERT_EQ(host.Call(selectorReadPrepare), 0);
        EXPECT_EQ(host.Call(selectorReadStart), -1234);

        EXPECT_EQ(host.Block().imageColumns, kClip.DocumentColumns());
        EXPECT_EQ(host.Block().imageRows, kClip.DocumentRows());
        const Rect16 first = host.Block().transferRect;
        EXPECT_EQ((std::vector<int16_t>{first.top, first.left, first.bottom, first.right}),
                  (std::vector<int16_t>{0, 0, 15000, 4}));
        EXPECT_EQ(host.Count("lockBuffer"), keepsId ? 1 : 0);
        EXPECT_EQ(host.Block().pixelBuffer != nullptr, keepsId);
        EXPECT_EQ(StateOf(host)->bufferId != 0, keepsId);

        EXPECT_EQ(host.Call(selectorReadFinish), 0);
        EXPECT_EQ(host.Count("freeBuffer"), keepsId ? 1 : 0);
        EXPECT_EQ(host.LiveBuffers(), 0u);
    }
}

// A cancel noticed after the last cell: every cell is in the document, but
// the pitch is not sent and the buffer waits for finish.
TEST_F(ReadFailureTest, CancelBeforeTheDoneStepSendsNoPitch)
{
    host.options.cancelAnswer = [this] { return host.progress.size() == static_cast<size_t>(kClip.Cells()) ? 1 : 0; };
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(host.Call(selectorReadContinue), resultCancelled);
    read_fixture::ExpectDocumentIsGrid(host.OwnDocument(), kClip);
    EXPECT_EQ(host.Count("hostExtension"), 0);
    EXPECT_NE(host.Block().pixelBuffer, nullptr);
    EXPECT_EQ(StateOf(host)->readState, 2);

    EXPECT_EQ(host.Call(selectorReadFinish), 0);
    EXPECT_EQ(host.Count("freeBuffer"), 1);
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

struct CellFailure {
    const char* name;
    const char* call;
    int32_t frame;
    int64_t callsBefore; // calls of the failing function before frame's
    int16_t answer;
};

class ReadCellFailureTable : public ReadFailureTest, public ::testing::WithParamInterface<CellFailure> {};

// A file failure at frame k: its progress is still reported, the cell is not
// transferred and the position stays on it, so that a further read continue
// takes it up again and finishes the document.
TEST_P(ReadCellFailureTable, FailureLeavesThePositionOnTheCell)
{
    const CellFailure& c = GetParam();
    ASSERT_EQ(Start(), 0);
    host.FailAt(c.call, c.callsBefore + c.frame + 1, c.answer);
    EXPECT_EQ(host.Call(selectorReadContinue), c.answer);

    ASSERT_FALSE(host.progress.empty());
    EXPECT_EQ(host.progress.back(), std::make_pair(c.frame + 1, kClip.Cells()));
    EXPECT_EQ(host.Transfers().size(), static_cast<size_t>(TransfersBeforeCell(kClip, c.frame)));
    EXPECT_NE(host.Block().pixelBuffer, nullptr);
    const StateRecord& state = *StateOf(host);
    EXPECT_EQ(state.readState, 0);
    EXPECT_EQ(state.bandsLeft, kClip.gridRows - c.frame / kClip.gridColumns);
    EXPECT_EQ(state.cellsLeftInBand, kClip.gridColumns - c.frame % kClip.gridColumns);

    EXPECT_EQ(host.Call(selectorReadContinue), 0);
    read_fixture::ExpectDocumentIsGrid(host.OwnDocument(), kClip);
    EXPECT_EQ(host.Call(selectorReadFinish), 0);
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

const CellFailure kCellFailures[] = {
    {"read_of_first_frame", "FSRead", 0, 0, -36},
    {"read_of_last_frame", "FSRead", 2, 0, -39},
    {"seek_to_second_frame", "SetFPos", 1, 2, -40},
};

void PrintTo(const CellFailure& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Failures, ReadCellFailureTable, ::testing::ValuesIn(kCellFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed hand-over has already moved past its step: the next read continue
// goes on with the step after it.
TEST_F(ReadFailureTest, FailedTransferMovesOnToTheNextStep)
{
    ASSERT_EQ(Start(), 0);
    host.FailAt("advanceTransfer", 2, -4321); // the gap band of grid row 0
    EXPECT_EQ(host.Call(selectorReadContinue), -4321);
    EXPECT_EQ(host.Call(selectorReadContinue), 0);

    const auto& transfers = host.Transfers();
    ASSERT_EQ(transfers.size(), static_cast<size_t>(kClip.Transfers() - 1));
    const Rect16 next = transfers[1].layout.rect;
    EXPECT_EQ((std::vector<int16_t>{next.top, next.left, next.bottom, next.right}),
              (std::vector<int16_t>{0, 14, 15000, 18}));
    EXPECT_EQ(*host.OwnDocument().Pixel(4, 0), hostlib::MemoryDocument::kUntouched);
}

struct Truncation {
    const char* name;
    int32_t wholeFrames;  // frame blocks present in full
    int64_t partialBytes; // bytes of the next block, then the 36-byte trailer
    int32_t failingFrame;
};

class ReadTruncatedTable : public ReadTest, public ::testing::WithParamInterface<Truncation> {};

// The reader never looks at the file's size: read start succeeds, and read
// continue fails with the read's own end-of-file error at the first block the
// file cannot supply in full, as often as it is asked. The trailer's own bytes
// can complete the last block they follow; that is the layout, not a fault.
TEST_P(ReadTruncatedTable, FailsWithTheReadErrorAtTheFirstIncompleteBlock)
{
    const Truncation& t = GetParam();
    const GridClip clip{Clip(5, 4, 9999, 1), 3, 2};
    const int64_t block = testing_support::BlockBytes(clip.shape);
    std::vector<uint8_t> bytes = testing_support::ClipBytes(clip.shape, 36);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(t.wholeFrames * block + t.partialBytes),
                bytes.end() - 36);
    UseBytes(std::string(t.name) + ".cdl", bytes);

    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(host.Block().imageRows, clip.DocumentRows());
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(host.Call(selectorReadContinue), -39);
        ASSERT_FALSE(host.progress.empty());
        EXPECT_EQ(host.progress.back(), std::make_pair(t.failingFrame + 1, clip.Cells()));
        EXPECT_EQ(host.Transfers().size(), static_cast<size_t>(TransfersBeforeCell(clip, t.failingFrame)));
    }
    EXPECT_NE(host.Block().pixelBuffer, nullptr);
    EXPECT_EQ(host.Count("hostExtension"), 0);
    EXPECT_EQ(host.Call(selectorReadFinish), 0);
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

constexpr int64_t kTruncBlock = 10000 * 4 * 4;

const Truncation kTruncations[] = {
    {"no_frame_data", 0, 0, 0},
    {"two_frames_and_half", 2, kTruncBlock / 2, 2},
    {"one_byte_short_of_the_last", 4, kTruncBlock - 37, 4},
    {"trailer_completes_a_block", 2, kTruncBlock - 36, 3},
};

void PrintTo(const Truncation& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Clips, ReadTruncatedTable, ::testing::ValuesIn(kTruncations),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
