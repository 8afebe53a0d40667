// A clip opened and saved again, through the plug-in's own read and write
// handlers: the file comes back byte for byte, for every buffer size the
// write halving can end on, with the kept record or only its "CDLs" copy;
// edits inside cells reach the file, and gap bands and empty cells are never
// asked for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Selectors.h"
#include "support/TestHost.h"
#include "WriteFixture.h"

namespace {

using namespace cadrelune;
using testing_support::ClipBytes;
using testing_support::ClipShape;
using write_fixture::AsSaved;
using write_fixture::Clip;
using write_fixture::GridClip;
using write_fixture::OutputFile;
using write_fixture::SameBytes;
using write_fixture::WriteRects;

// The stored grid fields are not what the grid is: opening replaces them and
// saving writes the replacements.
ClipShape WithStaleGrid(ClipShape shape)
{
    shape.storedColumnGap = 0;
    shape.storedGridRows = 5;
    shape.storedGridColumns = 7;
    return shape;
}

ClipShape WithOwnReservedBytes(ClipShape shape)
{
    shape.reservedLong = 0xFEDCBA98;
    shape.reservedShort = 0x8001;
    for (uint8_t i = 0; i < 10; ++i) {
        shape.spareBytes[i] = static_cast<uint8_t>(0x11 * i + 3);
    }
    return shape;
}

// Rows of every buffer the halving tries for a block height: from the whole
// block, halved and raised to 16, down to 16.
std::vector<int32_t> HalvingRows(int32_t blockHeight)
{
    std::vector<int32_t> rows;
    for (int32_t r = std::max(blockHeight, 16);; r = std::max(r / 2, 16)) {
        rows.push_back(r);
        if (r == 16) {
            return rows;
        }
    }
}

enum class RecordSource { kept, resourceOnly };

const char* Name(RecordSource source) { return source == RecordSource::kept ? "kept record" : "\"CDLs\" only"; }

class RoundTrip {
public:
    RoundTrip(const GridClip& clip, const std::string& name)
        : clip_(clip), input_(testing_support::TempPath(name + ".in.cdl")), output_(name + ".out.cdl"),
          host_(testing_support::LinkedEntryPoint())
    {
        testing_support::WriteClip(input_, WithStaleGrid(clip.shape));
    }
    ~RoundTrip() { unlink(input_.c_str()); }

    hostlib::Host& Host() { return host_; }
    OutputFile& Output() { return output_; }

    void Open()
    {
        const int fd = open(input_.c_str(), O_RDONLY | O_LARGEFILE);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(host_.Open(fd), 0);
        close(fd);
        ASSERT_NE(host_.Block().keptRecord, nullptr);
        ASSERT_EQ(host_.OwnDocument().Columns(), clip_.DocumentColumns());
        ASSERT_EQ(host_.OwnDocument().Rows(), clip_.DocumentRows());
    }

    int16_t Save(RecordSource source)
    {
        if (source == RecordSource::resourceOnly) {
            host_.Block().keptRecord = nullptr; // a host that kept only the document's resources
        }
        host_.ClearRecords();
        return host_.Save(output_.Descriptor());
    }

    // Every rectangle the write asked for lies inside the cell of one frame.
    void ExpectOnlyFrameCellsAsked()
    {
        for (const Rect16& r : WriteRects(host_)) {
            bool inCell = false;
            for (int32_t k = 0; k < clip_.shape.frameCount && !inCell; ++k) {
                inCell = r.left == clip_.CellLeft(k) && r.right == clip_.CellLeft(k) + clip_.shape.frameWidth &&
                         r.top >= clip_.CellTop(k) && r.bottom <= clip_.CellTop(k) + clip_.BlockHeight();
            }
            EXPECT_TRUE(inCell) << "asked for " << r;
        }
    }

private:
    GridClip clip_;
    std::string input_;
    OutputFile output_;
    hostlib::Host host_;
};

// Five 4 x 3 frames with a separator row (blocks shorter than 16 rows);
// seven 2 x 9990 frames with 10 separator rows (three grid columns of three,
// two empty cells); 30001 one-pixel frames (two columns of 15001); three
// frames of 5 x 90 with 10 separator rows (blocks of 100 rows).
const std::vector<GridClip> kClips = {
    {WithOwnReservedBytes(Clip(5, 4, 3, 1)), 5, 1},
    {Clip(7, 2, 9990, 10), 3, 3},
    {Clip(30001, 1, 1, 0), 15001, 2},
    {WithOwnReservedBytes(Clip(3, 5, 90, 10)), 3, 1},
};

TEST(RoundTrip, AnUnchangedClipComesBackByteForByteForEveryBufferTheHalvingEndsOn)
{
    for (const GridClip& clip : kClips) {
        const std::vector<uint8_t> expected = ClipBytes(AsSaved(clip));
        for (const int32_t rows : HalvingRows(clip.BlockHeight())) {
            for (const RecordSource source : {RecordSource::kept, RecordSource::resourceOnly}) {
                SCOPED_TRACE(testing::Message() << clip.shape.frameCount << " frames of " << clip.shape.frameWidth
                                                << " x " << clip.BlockHeight() << ", buffer of " << rows
                                                << " rows, " << Name(source));
                RoundTrip trip(clip, "unchanged");
                trip.Open();
                const int32_t bufferBytes = rows * clip.shape.frameWidth * 4;
                trip.Host().options.maxBufferBytes = bufferBytes;
                ASSERT_EQ(trip.Save(source), 0);

                EXPECT_EQ(trip.Host().AllocationRequests().back(), bufferBytes);
                EXPECT_TRUE(SameBytes(trip.Output().Bytes(), expected));
                trip.ExpectOnlyFrameCellsAsked();
                testing_support::ExpectCleanContract(trip.Host());
            }
        }
    }
}

TEST(RoundTrip, EditsInsideCellsReachTheFileAndEditsOutsideThemDoNot)
{
    // Cells at columns 0, 12 and 24, gap bands at columns 2-11 and 14-23;
    // grid rows of 10000 rows; cells 7 and 8 (grid row 2, columns 12 and 24) empty.
    const GridClip clip{Clip(7, 2, 9990, 10), 3, 3};
    struct Edit {
        int32_t column, row, channel;
        int32_t frame; // the frame block it lies in; -1 for a gap band or an empty cell
        int32_t blockRow, blockColumn;
    };
    const std::vector<Edit> edits = {
        {0, 0, 0, 0, 0, 0},          // the first byte of the file
        {13, 312, 2, 1, 312, 1},     // the first row of a later chunk
        {1, 9989, 3, 0, 9989, 1},    // the last picture row
        {12, 9995, 1, 1, 9995, 0},   // a separator row
        {24, 12345, 2, 5, 2345, 0},  // a cell of the second grid row
        {25, 19999, 0, 5, 9999, 1},  // the last separator row at the end of a grid row
        {0, 20000, 0, 6, 0, 0},      // the last frame
        {5, 100, 0, -1, 0, 0},       // a gap band
        {20, 12345, 2, -1, 0, 0},    // a gap band of the second grid row
        {13, 20000, 1, -1, 0, 0},    // an empty cell
        {25, 29999, 3, -1, 0, 0},    // the last pixel of the document, in an empty cell
    };
    for (const RecordSource source : {RecordSource::kept, RecordSource::resourceOnly}) {
        SCOPED_TRACE(Name(source));
        RoundTrip trip(clip, "edited");
        trip.Open();
        trip.Host().options.maxBufferBytes = 312 * 2 * 4; // chunks of 312 rows
        std::vector<uint8_t> expected = ClipBytes(AsSaved(clip));
        const int64_t blockBytes = testing_support::BlockBytes(clip.shape);
        for (const Edit& e : edits) {
            uint8_t& byte = trip.Host().OwnDocument().Pixel(e.column, e.row)[e.channel];
            byte = static_cast<uint8_t>(~byte);
            if (e.frame >= 0) {
                const int64_t at = e.frame * blockBytes + (int64_t{e.blockRow} * clip.shape.frameWidth + e.blockColumn) * 4 + e.channel;
                expected[static_cast<size_t>(at)] = static_cast<uint8_t>(~expected[static_cast<size_t>(at)]);
            }
        }
        ASSERT_EQ(trip.Save(source), 0);
        EXPECT_TRUE(SameBytes(trip.Output().Bytes(), expected));
        trip.ExpectOnlyFrameCellsAsked();
        testing_support::ExpectCleanContract(trip.Host());
    }
}

} // namespace
