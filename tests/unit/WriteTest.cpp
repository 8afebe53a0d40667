// Write start and write continue driven through ENTRYPOINT1 by the in-process
// host: the buffer halving, the chunks asked of the host, the FSWrite calls,
// and the file compared with the one ClipWriter builds from the layout.

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "protocol/Selectors.h"
#include "support/TestHost.h"
#include "WriteFixture.h"

namespace {

using namespace cadrelune;
using testing_support::ClipBytes;
using testing_support::HostTest;
using testing_support::StateOf;
using write_fixture::AsSaved;
using write_fixture::Clip;
using write_fixture::ExpectedChunks;
using write_fixture::GridClip;
using write_fixture::OutputFile;
using write_fixture::PrepareSave;
using write_fixture::SameBytes;
using write_fixture::WriteCounts;
using write_fixture::WriteRects;

using Progress = std::vector<std::pair<int32_t, int32_t>>;

// Five frames of 100 x 80 with 16 separator rows: one grid column, 100 x 480.
const GridClip kOneColumn{Clip(5, 100, 80, 16), 5, 1};
// Five frames of 100 x 9984 with 16 separator rows: two grid columns of three
// cells, the last empty, 210 x 30000.
const GridClip kTwoColumns{Clip(5, 100, 9984, 16), 3, 2};

// The bytes a file must hold when a save broke off after count of them. The count must not exceed
// bytes.size(), or the end iterator would lie outside the vector.
std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, size_t count)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// Fixture for the tests that need one host. Tests that run several saves build a new host for
// each, so that call counts, faults and buffers do not carry over from one case to the next.
class WriteTest : public HostTest {
protected:
    // Saves the clip's document into a fresh file; answers the result.
    int16_t Save(const GridClip& clip, OutputFile& file)
    {
        // The kept record and the painted document must be in place before the save starts,
        // because the write selectors refuse to work without a kept record.
        PrepareSave(host, clip);
        return host.Save(file.Descriptor());
    }

    // No call of the write phase positioned the file.
    void ExpectNoPositioning()
    {
        // Calls made under a selector below write prepare belong to earlier phases and may
        // position the file. From write prepare on, the bytes must follow each other from wherever
        // the host left the file.
        for (const hostlib::CallRecord& c : host.CallsNamed("SetFPos")) {
            EXPECT_LT(c.selector, selectorWritePrepare) << "SetFPos in selector " << c.selector;
        }
    }

    // One buffer was locked, and every FSWrite of write continue wrote from it,
    // the tail's zero run included.
    void ExpectWritesFromTheBuffer()
    {
        EXPECT_EQ(host.Count("lockBuffer"), 1);
        // This has to be an ASSERT: the loop dereferences the first element, which an empty set
        // does not have. More than one element means the address moved between passes.
        ASSERT_EQ(bufferSeen.size(), 1u) << "pixelBuffer changed during the transfer";
        for (const hostlib::CallRecord& c : host.CallsNamed("FSWrite")) {
            EXPECT_EQ(c.selector, selectorWriteContinue);
            // The third argument of FSWrite is the address written from, recorded as an integer,
            // hence the cast where bufferSeen is filled.
            EXPECT_EQ(c.args[2], *bufferSeen.begin());
        }
    }

    // Replaces the host's progress callback. A test that needs a callback of its own must call
    // this one from it, or ExpectWritesFromTheBuffer finds an empty set.
    void SetUp() override
    {
        // What pixelBuffer holds at every pass.
        host.options.onProgress = [this](int32_t, int32_t) {
            if (host.Block().pixelBuffer != nullptr) {
                bufferSeen.insert(static_cast<int64_t>(reinterpret_cast<uintptr_t>(host.Block().pixelBuffer)));
            }
        };
    }

    // Distinct buffer addresses seen at progress calls; passes that share a buffer leave a single
    // entry.
    std::set<int64_t> bufferSeen;
};

// A block is 80 + 16 = 96 rows of 100 pixels at 4 bytes, 38400 bytes. The first request asks for
// all of it and is granted, so a chunk is a whole frame.
TEST_F(WriteTest, OneColumnWithAWholeBlockGoesAsOneChunkPerFrame)
{
    OutputFile file("one-column.cdl");
    ASSERT_EQ(Save(kOneColumn, file), 0);

    EXPECT_EQ(host.AllocationRequests(), std::vector<int32_t>({38400}));
    EXPECT_EQ(WriteRects(host), std::vector<Rect16>({{0, 0, 96, 100},
                                                     {96, 0, 192, 100},
                                                     {192, 0, 288, 100},
                                                     {288, 0, 384, 100},
                                                     {384, 0, 480, 100}}));
    // Five blocks, then the zero run of the tail: 64 * 100 bytes less the 36 of the trailer, 6364.
    EXPECT_EQ(WriteCounts(host), std::vector<int64_t>({38400, 38400, 38400, 38400, 38400, 6364}));
    EXPECT_EQ(host.progress, Progress({{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    // One less than the chunks: write start already left the first rectangle, and nothing is asked
    // for after the last chunk.
    EXPECT_EQ(host.Count("advanceTransfer"), 4);
    // The trailer goes field by field after the zero run.
    std::vector<int64_t> fieldSizes;
    for (const hostlib::CallRecord& c : host.CallsNamed("_lwrite")) {
        fieldSizes.push_back(c.args[2]);
    }
    // The sizes add up to the trailer's 36 bytes: three of 4, seven of 2 and the 10 spare bytes.
    EXPECT_EQ(fieldSizes, std::vector<int64_t>({4, 4, 4, 2, 2, 2, 2, 2, 2, 2, 10}));
    ExpectNoPositioning();
    ExpectWritesFromTheBuffer();

    const std::vector<uint8_t> bytes = file.Bytes();
    // 5 * 38400 for the blocks and 64 * 100 for the tail.
    EXPECT_EQ(bytes.size(), 198400u);
    EXPECT_TRUE(SameBytes(bytes, ClipBytes(AsSaved(kOneColumn))));
    // An empty rectangle marks the end of the transfer.
    EXPECT_EQ(host.Block().transferRect, Rect16({0, 0, 0, 0}));
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

TEST_F(WriteTest, LessMemoryHalvesTheBufferAndGivesTheSameFile)
{
    // One memory limit and what must follow from it: the requests tried in order, the rows per
    // chunk that result, and the write passes for all five frames.
    struct Case {
        int32_t maxBufferBytes;
        std::vector<int32_t> requests;
        int16_t chunkRows;
        size_t passes;
    };
    // Rows go 96, 48, 24; the next half, 12, is raised to the minimum of 16, which gives the
    // 6400-byte request. A 96-row block then takes 1, 4 or 6 chunks, so five frames take 5, 20 or
    // 30 passes.
    const std::vector<Case> cases = {
        {38400, {38400}, 96, 5},
        {9600, {38400, 19200, 9600}, 24, 20},
        {6400, {38400, 19200, 9600, 6400}, 16, 30},
    };
    const std::vector<uint8_t> expected = ClipBytes(AsSaved(kOneColumn));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxBufferBytes);
        hostlib::Host fresh(testing_support::LinkedEntryPoint());
        fresh.options.maxBufferBytes = c.maxBufferBytes;
        OutputFile file("halved.cdl");
        PrepareSave(fresh, kOneColumn);
        ASSERT_EQ(fresh.Save(file.Descriptor()), 0);

        EXPECT_EQ(fresh.AllocationRequests(), c.requests);
        EXPECT_EQ(StateOf(fresh)->chunkRows, c.chunkRows);
        const std::vector<Rect16> rects = WriteRects(fresh);
        EXPECT_EQ(rects, ExpectedChunks(kOneColumn, c.chunkRows));
        ASSERT_EQ(rects.size(), c.passes);
        // Progress counts whole frames, so it repeats while a frame's chunks go.
        const size_t perFrame = c.passes / 5;
        ASSERT_EQ(fresh.progress.size(), c.passes);
        for (size_t i = 0; i < c.passes; ++i) {
            // The integer division drops the unfinished frame. With 20 passes a frame takes 4, so
            // passes 0 to 2 report 0 of 5 and pass 3 reports 1 of 5.
            EXPECT_EQ(fresh.progress[i], std::make_pair(static_cast<int32_t>((i + 1) / perFrame), 5)) << i;
        }
        // The first chunk comes from write start, so there is one transfer fewer than there are
        // passes.
        EXPECT_EQ(fresh.Count("advanceTransfer"), static_cast<int64_t>(c.passes) - 1);
        EXPECT_TRUE(SameBytes(file.Bytes(), expected));
        EXPECT_EQ(fresh.LiveBuffers(), 0u);
        testing_support::ExpectCleanContract(fresh);
    }
}

TEST_F(WriteTest, NotEvenSixteenRowsEndsWriteStartWithTheAllocatorsResultAndWritesNothing)
{
    // One byte short of 16 rows of 400 bytes, so even the smallest request is refused.
    host.options.maxBufferBytes = 6399;
    OutputFile file("no-memory.cdl");
    EXPECT_EQ(Save(kOneColumn, file), hostlib::kHostErrorNoMemory);
    EXPECT_EQ(host.FailedSelector(), selectorWriteStart);

    // The attempts stop at 16 rows: a refusal there is final and its result becomes the result of
    // the save.
    EXPECT_EQ(host.AllocationRequests(), std::vector<int32_t>({38400, 19200, 9600, 6400}));
    EXPECT_EQ(host.Count("lockBuffer"), 0);
    EXPECT_EQ(host.Count("FSWrite"), 0);
    EXPECT_TRUE(file.Bytes().empty());
    // The first chunk is set up all the same.
    const StateRecord& state = *StateOf(host);
    // The state describes the smallest attempt: a chunk of 16 rows inside a cell that still
    // reaches down to row 96, with a stride of 100 * 4 bytes.
    EXPECT_EQ(state.chunkRows, 16);
    EXPECT_EQ(state.cellRect.bottom, 96);
    EXPECT_EQ(state.framesWritten, 0);
    EXPECT_EQ(host.Block().transferRect, Rect16({0, 0, 16, 100}));
    EXPECT_EQ(host.Block().rowStride, 400);
}

TEST(WriteHalving, AttemptsHalveFromTheBlockDownToSixteenRows)
{
    // The attempts are given in rows and turned into bytes below. The chunk height can be smaller
    // than the last attempt, because a chunk does not reach past its block.
    struct Case {
        int16_t frameHeight;
        int16_t separatorRows;
        std::vector<int32_t> attemptRows;
        int16_t chunkRows; // with a buffer of 16 rows
    };
    // Half of 17 is 8, raised to 16, so that block goes as chunks of 16 rows and 1 row. A block of
    // 16 allows one attempt. A block of 5 still asks for 16 rows, yet its chunk stays 5 rows high.
    const std::vector<Case> cases = {
        {80, 16, {96, 48, 24, 16}, 16},
        {16, 1, {17, 16}, 16},
        {12, 4, {16}, 16},
        {4, 1, {16}, 5},
    };
    constexpr int16_t kWidth = 3;
    for (const Case& c : cases) {
        const GridClip clip{Clip(2, kWidth, c.frameHeight, c.separatorRows), 2, 1};
        std::vector<int32_t> requests;
        for (const int32_t rows : c.attemptRows) {
            requests.push_back(rows * kWidth * 4);
        }
        for (const bool granted : {true, false}) {
            SCOPED_TRACE(testing::Message() << "block height " << clip.BlockHeight() << (granted ? " granted" : " refused"));
            hostlib::Host host(testing_support::LinkedEntryPoint());
            // Sixteen rows of 3 pixels are 192 bytes. A limit of 192 grants the last attempt and
            // 191 refuses it, so both runs must make the same list of requests and differ only in
            // how the last one ends.
            host.options.maxBufferBytes = 16 * kWidth * 4 - (granted ? 0 : 1);
            OutputFile file("halving.cdl");
            PrepareSave(host, clip);
            const int16_t result = host.Save(file.Descriptor());

            EXPECT_EQ(host.AllocationRequests(), requests);
            if (granted) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(WriteRects(host), ExpectedChunks(clip, c.chunkRows));
                EXPECT_TRUE(SameBytes(file.Bytes(), ClipBytes(AsSaved(clip))));
            } else {
                EXPECT_EQ(result, hostlib::kHostErrorNoMemory);
                EXPECT_TRUE(file.Bytes().empty());
            }
            testing_support::ExpectCleanContract(host);
        }
    }
}

// A block is 10000 rows of 400 bytes. Halving gives 5000, 2500, 1250, 625 and 312 rows, the last
// rounded down. A cell takes 32 chunks of 312 rows, 9984 in all, and one of 16, so five frames
// need 5 * 33 = 165 chunks.
TEST_F(WriteTest, TwoColumnsThroughA312RowBufferCutTheLastChunkOfEveryCell)
{
    // Exactly 312 rows of 400 bytes, so the sixth request is the first to fit.
    host.options.maxBufferBytes = 124800;
    // Where the next chunk stands after each pass, and the bottom of its cell.
    std::vector<std::pair<Rect16, int16_t>> after;
    // Copies the fixture's callback before it is replaced, so that the buffer addresses are still
    // gathered for ExpectWritesFromTheBuffer.
    const auto seeBuffer = host.options.onProgress;
    host.options.onProgress = [&](int32_t done, int32_t total) {
        seeBuffer(done, total);
        after.emplace_back(host.Block().transferRect, StateOf(host)->cellRect.bottom);
    };
    OutputFile file("two-columns.cdl");
    ASSERT_EQ(Save(kTwoColumns, file), 0);

    EXPECT_EQ(host.AllocationRequests(),
              std::vector<int32_t>({4000000, 2000000, 1000000, 500000, 250000, 124800}));
    const std::vector<Rect16> rects = WriteRects(host);
    ASSERT_EQ(rects.size(), 165u);
    EXPECT_EQ(rects, ExpectedChunks(kTwoColumns, 312));
    // Chunk 31 ends at 32 * 312 = 9984 and chunk 32 takes the 16 rows left. Chunk 33 opens frame 1
    // in the second grid column, at 100 + 10 = 110. Chunk 132 = 4 * 33 opens frame 4 in the third
    // grid row.
    EXPECT_EQ(rects[31], Rect16({9672, 0, 9984, 100}));
    EXPECT_EQ(rects[32], Rect16({9984, 0, 10000, 100}));
    EXPECT_EQ(rects[33], Rect16({0, 110, 312, 210}));
    EXPECT_EQ(rects[132], Rect16({20000, 0, 20312, 100}));
    ASSERT_EQ(after.size(), 165u);
    // Progress is reported after the position has moved: pass 32 writes the end of frame 0 and
    // already shows the first chunk of frame 1. Pass 131 shows the move from frame 3 to frame 4,
    // and the last pass shows the empty rectangle.
    EXPECT_EQ(after[32], std::make_pair(Rect16{0, 110, 312, 210}, int16_t{10000}));
    EXPECT_EQ(after[131], std::make_pair(Rect16{20000, 0, 20312, 100}, int16_t{30000}));
    EXPECT_EQ(after[164].first, Rect16({0, 0, 0, 0}));
    // Neither the gap columns 100 to 109 nor the empty cell at (20000, 110).
    for (const Rect16& r : rects) {
        // The right edge is exclusive, so a rectangle ending at 100 or starting at 110 does not
        // touch the gap.
        EXPECT_FALSE(r.left < 110 && r.right > 100) << r;
        EXPECT_FALSE(r.top >= 20000 && r.right > 100) << r;
    }

    std::vector<int64_t> counts;
    for (int k = 0; k < 5; ++k) {
        // 32 writes of 124800 bytes and one of 16 * 400 = 6400 make up a block of 4000000 bytes.
        counts.insert(counts.end(), 32, 124800);
        counts.push_back(6400);
    }
    counts.push_back(6364);
    EXPECT_EQ(WriteCounts(host), counts);
    ExpectNoPositioning();
    ExpectWritesFromTheBuffer();

    const std::vector<uint8_t> bytes = file.Bytes();
    // Five blocks of 4000000 bytes and a tail of 6400.
    EXPECT_EQ(bytes.size(), 20006400u);
    EXPECT_TRUE(SameBytes(bytes, ClipBytes(AsSaved(kTwoColumns))));
}

// A chunk's bottom steps by chunkRows in 16 bits: in a cell 29999 rows tall
// through a 14999-row buffer the third step would pass 32767 and wrap.
TEST_F(WriteTest, TheLastChunkOfATallCellEndsAtItsBottomInsteadOfWrapping)
{
    const GridClip tall{Clip(1, 3, 29999, 0), 1, 1};
    // Room for 14999 rows of 12 bytes, half of 29999 rounded down, so the second request is
    // granted.
    host.options.maxBufferBytes = 3 * 14999 * 4;
    OutputFile file("tall.cdl");
    ASSERT_EQ(Save(tall, file), 0);

    EXPECT_EQ(host.AllocationRequests(), std::vector<int32_t>({359988, 179988}));
    // A full third step would end at 29998 + 14999 = 44997. The chunk is cut to the one row left,
    // which is the 12-byte write below; the 156 bytes after it are the zero run, 64 * 3 - 36.
    EXPECT_EQ(WriteRects(host), std::vector<Rect16>({{0, 0, 14999, 3}, {14999, 0, 29998, 3}, {29998, 0, 29999, 3}}));
    EXPECT_EQ(WriteCounts(host), std::vector<int64_t>({179988, 179988, 12, 156}));
    EXPECT_TRUE(SameBytes(file.Bytes(), ClipBytes(AsSaved(tall))));
}

// With one frame that fits the buffer, the chunk set up by write start is also the last, so no
// transfer is asked for.
TEST(WriteSingleFrame, OnePassNoTransferAndTheTailOfSixteenRows)
{
    for (const GridClip& clip : {GridClip{Clip(1, 4, 3, 1), 1, 1}, GridClip{Clip(1, 1, 2, 0), 1, 1}}) {
        SCOPED_TRACE(clip.shape.frameWidth);
        hostlib::Host host(testing_support::LinkedEntryPoint());
        OutputFile file("single.cdl");
        PrepareSave(host, clip);
        ASSERT_EQ(host.Save(file.Descriptor()), 0);
        EXPECT_EQ(host.progress, Progress({{1, 1}}));
        EXPECT_EQ(host.Count("advanceTransfer"), 0);
        const std::vector<uint8_t> bytes = file.Bytes();
        // The block has 4 bytes per pixel and the tail 64 per pixel of width. A 4-wide frame with
        // a 4-row block gives 4 * (16 + 64) = 320 bytes; the 1-wide one with 2 rows gives 72.
        EXPECT_EQ(bytes.size(), static_cast<size_t>(clip.shape.frameWidth) * (clip.BlockHeight() * 4 + 64));
        EXPECT_TRUE(SameBytes(bytes, ClipBytes(AsSaved(clip))));
        testing_support::ExpectCleanContract(host);
    }
}

TEST(WriteFailure, AFailedChunkWriteStopsWithItsResultAndReportsProgress)
{
    const std::vector<uint8_t> expected = ClipBytes(AsSaved(kOneColumn));
    for (const int32_t k : {0, 2, 4}) {
        SCOPED_TRACE(k);
        hostlib::Host host(testing_support::LinkedEntryPoint());
        host.FailAt("FSWrite", k + 1, cadrelune::kFileErrorDiskFull);
        OutputFile file("fswrite.cdl");
        PrepareSave(host, kOneColumn);
        EXPECT_EQ(host.Save(file.Descriptor()), cadrelune::kFileErrorDiskFull);
        EXPECT_EQ(host.FailedSelector(), selectorWriteContinue);

        ASSERT_EQ(host.progress.size(), static_cast<size_t>(k) + 1);
        EXPECT_EQ(host.progress.back(), std::make_pair(k, 5));
        EXPECT_EQ(host.Count("advanceTransfer"), k);
        // The position stays on the chunk that failed.
        EXPECT_EQ(host.Block().transferRect, ExpectedChunks(kOneColumn, 96)[static_cast<size_t>(k)]);
        EXPECT_TRUE(SameBytes(file.Bytes(), Prefix(expected, static_cast<size_t>(k) * 38400)));
        EXPECT_EQ(host.LiveBuffers(), 0u);
        testing_support::ExpectCleanContract(host);
    }
}

TEST_F(WriteTest, AFailedTransferStopsAfterThePositionHasMoved)
{
    // The first two chunks reach the file; the failure comes when the third is asked for. By then
    // the second frame is counted and the rectangle stands on the third cell, rows 192 to 288.
    host.FailAt("advanceTransfer", 2, -5000);
    OutputFile file("advance.cdl");
    EXPECT_EQ(Save(kOneColumn, file), -5000);

    EXPECT_EQ(host.Count("FSWrite"), 2);
    EXPECT_EQ(host.progress, Progress({{1, 5}, {2, 5}}));
    EXPECT_EQ(StateOf(host)->framesWritten, 2);
    EXPECT_EQ(host.Block().transferRect, Rect16({192, 0, 288, 100}));
    EXPECT_TRUE(SameBytes(file.Bytes(), Prefix(ClipBytes(AsSaved(kOneColumn)), 2 * 38400)));
    EXPECT_EQ(host.LiveBuffers(), 0u);
}

TEST(WriteFailure, AFailedTailStillEndsTheTransfer)
{
    struct Case {
        const char* call;
        int64_t nth;
        int64_t answer;
        int16_t result;
        size_t bytesInFile;
    };
    constexpr size_t kBlocks = 5 * 38400;
    const std::vector<Case> cases = {
        {"FSWrite", 6, cadrelune::kFileErrorDiskFull, cadrelune::kFileErrorDiskFull, kBlocks},
        {"_lwrite", 1, 0, resultWriteShort, kBlocks + 6364},      // signature
        {"_lwrite", 4, 1, resultWriteShort, kBlocks + 6364 + 12}, // frameWidth
        {"_lwrite", 11, 9, resultWriteShort, kBlocks + 6364 + 26}, // spareBytes
    };
    const std::vector<uint8_t> expected = ClipBytes(AsSaved(kOneColumn));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " " << c.nth);
        hostlib::Host host(testing_support::LinkedEntryPoint());
        host.FailAt(c.call, c.nth, c.answer);
        OutputFile file("tail.cdl");
        PrepareSave(host, kOneColumn);
        EXPECT_EQ(host.Save(file.Descriptor()), c.result);

        EXPECT_EQ(host.progress.back(), std::make_pair(5, 5));
        EXPECT_EQ(host.progress.size(), 5u);
        EXPECT_EQ(host.Count("advanceTransfer"), 4);
        EXPECT_EQ(host.Block().transferRect, Rect16({0, 0, 0, 0}));
        // A failed field write stops the trailer: nothing after it is written.
        EXPECT_EQ(host.Count("_lwrite"), c.call == std::string("_lwrite") ? c.nth : 0);
        EXPECT_TRUE(SameBytes(file.Bytes(), Prefix(expected, c.bytesInFile)));
        EXPECT_EQ(host.LiveBuffers(), 0u);
        testing_support::ExpectCleanContract(host);
    }
}

TEST_F(WriteTest, WriteSelectorsWithoutAKeptRecordAreRefusedAndDoNothing)
{
    PrepareSave(host, kOneColumn);
    // Taken away after PrepareSave, so the missing record is the only thing wrong. Write prepare
    // still answers 0; the refusal comes from the two selectors after it, before they allocate,
    // poll for cancel or write.
    host.Block().keptRecord = nullptr;
    host.DescribeDocumentForSave();
    ASSERT_EQ(host.Call(selectorWritePrepare), 0);
    for (const int16_t selector : {selectorWriteStart, selectorWriteContinue}) {
        EXPECT_EQ(host.Call(selector), resultBadParameters) << selector;
        EXPECT_TRUE(host.LastChangedOffsets().empty()) << selector;
    }
    EXPECT_EQ(host.Count("allocateBuffer"), 0);
    EXPECT_EQ(host.Count("testCancel"), 0);
    EXPECT_EQ(host.Count("FSWrite"), 0);
    EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(WriteTest, WriteContinueWithoutABufferReturnsAtOnce)
{
    PrepareSave(host, kOneColumn);
    // Write start is left out, so no buffer exists. Write continue must answer 0 and leave the
    // parameter block as it was, without even polling for cancel.
    ASSERT_EQ(host.Call(selectorWritePrepare), 0);
    EXPECT_EQ(host.Call(selectorWriteContinue), 0);
    EXPECT_TRUE(host.LastChangedOffsets().empty());
    EXPECT_EQ(host.Count("testCancel"), 0);
    EXPECT_EQ(host.Count("FSWrite"), 0);
}

TEST_F(WriteTest, WriteStartRefusesADocumentChangedSinceTheSaveCheck)
{
    PrepareSave(host, kOneColumn);
    ASSERT_EQ(host.SaveCheck(), 0);
    // Drops the calls recorded by the save check, so that the counts below cover the write phase.
    host.ClearRecords();
    host.DescribeDocumentForSave();
    // One row short of the 480 that five blocks of 96 rows fill, and of what the save check
    // accepted.
    host.Block().imageRows = 479;
    ASSERT_EQ(host.Call(selectorWritePrepare), 0);
    EXPECT_EQ(host.Call(selectorWriteStart), resultImageChanged);
    EXPECT_TRUE(host.LastChangedOffsets().empty());
    EXPECT_EQ(host.Count("allocateBuffer"), 0);
    EXPECT_EQ(host.MessageBoxes().size(), 1u);
}

// A host that hands out a buffer with its error: the buffer is used and freed.
TEST_F(WriteTest, AFailedAllocationThatStillGivesAnIdLocksTheBufferAndFinishFreesIt)
{
    // A block of 5 rows asks for the 16-row minimum, 16 * 3 * 4 = 192 bytes, so there is no
    // smaller attempt after the failure. The error stays the result of the save although an id
    // came with it.
    const GridClip small{Clip(2, 3, 4, 1), 2, 1};
    host.options.allocateFailureKeepsId = true;
    host.FailAt("allocateBuffer", 1, -1);
    OutputFile file("kept-id.cdl");
    EXPECT_EQ(Save(small, file), -1);
    EXPECT_EQ(host.AllocationRequests(), std::vector<int32_t>({192}));
    EXPECT_EQ(host.Count("lockBuffer"), 1);
    EXPECT_EQ(host.Count("freeBuffer"), 1);
    EXPECT_EQ(host.LiveBuffers(), 0u);
    EXPECT_TRUE(file.Bytes().empty());
}

} // namespace
