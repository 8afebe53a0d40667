// Trailers come from files anyone can make. Those whose sizes would wrap the
// document's 16-bit size, a 32-bit file offset or the buffer's size, or leave
// the grid nothing to divide by, are refused by read start before anything
// is allocated, described or looped over; those just inside every limit open.

#include <gtest/gtest.h>

#include <ostream>

#include "entry/StateRecord.h"
#include "protocol/FourCC.h"
#include "protocol/Selectors.h"
#include "ReadFixture.h"

namespace {

using namespace cadrelune;
using namespace read_fixture;

struct Refusal {
    const char* name;
    ClipShape fields;
};

const Refusal kRefusals[] = {
    {"block_height_zero", Clip(1, 4, 0, 0)},
    {"block_height_negative", Clip(1, 4, -1, 0)},
    {"separator_rows_cancelling_the_picture", Clip(1, 4, 100, -101)},
    {"block_height_30001", Clip(1, 4, 30000, 1)},
    {"block_height_wrapping_16_bits", Clip(1, 4, 20000, 20000)},
    {"frame_count_zero", Clip(0, 4, 3, 1)},
    {"frame_count_negative", Clip(-1, 4, 3, 1)},
    {"frame_count_lowest", Clip(INT32_MIN, 4, 3, 1)},
    {"frame_width_zero", Clip(1, 0, 3, 1)},
    {"frame_width_negative", Clip(1, -1, 3, 1)},
    {"frame_width_lowest", Clip(1, -32768, 3, 1)},
    // 30000 x 17896 x 4 = 2147520000 bytes in one block.
    {"block_bytes_past_32_bits", Clip(1, 17896, 29999, 1)},
    // Frame 18 of 120000000-byte blocks starts at byte 2160000000.
    {"frame_offset_past_32_bits", Clip(19, 1000, 30000, 0)},
    {"frame_count_highest", Clip(INT32_MAX, 1, 1, 0)},
    // Two grid columns of 16379 with the gap: 32768 columns.
    {"document_32768_columns", Clip(2, 16379, 15000, 1)},
    {"document_73_columns_of_440", Clip(73, 440, 15000, 1)},
    // 4000 grid columns of 1: 43990 columns, a negative 16-bit width.
    {"document_wide_only_in_32_bits", Clip(120000000, 1, 1, 0)},
};

// Tests are listed by the case's name, not its bytes.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class ReadRefusalTable : public ReadTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ReadRefusalTable, RefusedAsUnreadableBeforeAnythingElse)
{
    const ClipShape& fields = GetParam().fields;
    ClipShape stored = fields;
    stored.storedGridRows = 0x1234;
    stored.storedGridColumns = 0x0567;
    UseBytes(std::string(GetParam().name) + ".cdl", testing_support::TrailerFileBytes(stored));

    ASSERT_EQ(host.Call(selectorReadPrepare), 0);
    EXPECT_EQ(host.Call(selectorReadStart), resultCannotRead);

    // Only the kept record was made; no copy, no buffer, no seek back.
    EXPECT_EQ(NewHandlesOf(36), 1);
    EXPECT_EQ(host.Count("addResource"), 0);
    EXPECT_EQ(host.Count("allocateBuffer"), 0);
    EXPECT_EQ(host.Count("SetFPos"), 1);
    for (const size_t offset : host.LastChangedOffsets()) {
        EXPECT_TRUE(offset >= offsetof(HostParamBlock, keptRecord) &&
                    offset < offsetof(HostParamBlock, keptRecord) + 4)
            << "byte " << offset << " of the HostParamBlock changed";
    }
    // The record holds the trailer as read, its grid fields untouched.
    EXPECT_EQ(KeptBytes(), read_fixture::KeptRecordBytes({stored, 0x1234, 0x0567}));

    // No transfer follows.
    EXPECT_EQ(host.Call(selectorReadContinue), 0);
    EXPECT_EQ(host.Count("testCancel"), 0);
    EXPECT_EQ(host.Call(selectorReadFinish), 0);
    EXPECT_EQ(host.Count("freeBuffer"), 0);
}

INSTANTIATE_TEST_SUITE_P(Trailers, ReadRefusalTable, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

struct Boundary {
    const char* name;
    GridClip clip;
};

// Just inside each limit: read start describes the document. The host's
// buffers are capped so that the largest blocks are refused by the host
// (-108) rather than held in this test.
const Boundary kBoundaries[] = {
    {"block_height_one", {Clip(1, 4, 1, 0), 1, 1}},
    {"block_height_30000", {Clip(1, 4, 29990, 10), 1, 1}},
    {"negative_picture_rows_in_a_positive_block", {Clip(1, 4, -5, 10), 1, 1}},
    {"block_bytes_at_32_bits", {Clip(1, 17895, 29999, 1), 1, 1}},
    {"frame_offset_at_32_bits", {Clip(18, 1000, 30000, 0), 1, 18}},
    {"document_32767_columns", {Clip(73, 439, 15000, 1), 1, 73}},
    {"single_frame_32767_columns", {Clip(1, 32767, 1, 0), 1, 1}},
};

void PrintTo(const Boundary& c, std::ostream* out) { *out << c.name; }

class ReadBoundaryTable : public ReadTest, public ::testing::WithParamInterface<Boundary> {};

TEST_P(ReadBoundaryTable, DescribedInFull)
{
    const GridClip& clip = GetParam().clip;
    UseBytes(std::string(GetParam().name) + ".cdl", testing_support::TrailerFileBytes(clip.shape));
    host.options.maxBufferBytes = 1 << 24;

    ASSERT_EQ(host.Call(selectorReadPrepare), 0);
    const int64_t block = testing_support::BlockBytes(clip.shape);
    EXPECT_EQ(host.Call(selectorReadStart), block > host.options.maxBufferBytes ? -108 : 0);
    EXPECT_EQ(host.Block().imageColumns, clip.DocumentColumns());
    EXPECT_EQ(host.Block().imageRows, clip.DocumentRows());
    EXPECT_EQ(host.AllocationRequests(), std::vector<int32_t>{static_cast<int32_t>(block)});
    EXPECT_EQ(KeptBytes(), read_fixture::KeptRecordBytes(clip));
    EXPECT_EQ(host.Call(selectorReadFinish), 0);
}

INSTANTIATE_TEST_SUITE_P(Trailers, ReadBoundaryTable, ::testing::ValuesIn(kBoundaries),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
