// The full-size open: 3000 frames of 320 x 240 with 16 separator rows, a
// document of 8570 x 29696. The clip is a sparse file in which a few frames
// are written and the rest read back as zero bytes, and the host's document
// checks each transfer as it comes instead of holding a gigabyte of pixels.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "entry/StateRecord.h"
#include "protocol/Selectors.h"
#include "ReadFixture.h"

namespace {

using namespace cadrelune;
using namespace read_fixture;

const GridClip kExample{Clip(3000, 320, 240, 16), 116, 26};
const std::set<int32_t> kWrittenFrames{0, 25, 26, 27, 1000, 2999};

// Checks every transfer's bytes against the layout: a gap band is all 0xBF,
// a cell holds its frame block as ClipWriter wrote it, or zero bytes for a
// frame left as a hole and for a cell past the last frame.
class CheckingDocument : public hostlib::OpenedDocument {
public:
    int16_t Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) override
    {
        const size_t bytes = static_cast<size_t>(layout.Rows()) * static_cast<size_t>(layout.rowStride);
        if (layout.Columns() == 10) {
            ++gapBands;
            wrongBytes += static_cast<int64_t>(std::count_if(buffer, buffer + bytes, [](uint8_t b) { return b != 0xBF; }));
            return 0;
        }
        const int32_t frame = (layout.rect.top / kExample.BlockHeight()) * kExample.gridColumns +
                              layout.rect.left / kExample.Pitch();
        cellsSeen.push_back(frame);
        if (kWrittenFrames.count(frame) != 0) {
            const std::vector<uint8_t> block = testing_support::FrameBlock(kExample.shape, frame);
            wrongBytes += block.size() == bytes && std::memcmp(block.data(), buffer, bytes) == 0 ? 0 : 1;
        } else {
            wrongBytes += static_cast<int64_t>(std::count_if(buffer, buffer + bytes, [](uint8_t b) { return b != 0; }));
        }
        return 0;
    }

    int64_t gapBands = 0;
    int64_t wrongBytes = 0;
    std::vector<int32_t> cellsSeen;
};

std::array<int32_t, 5> RectAndStride(const hostlib::TransferRecord& t)
{
    return {t.layout.rect.top, t.layout.rect.left, t.layout.rect.bottom, t.layout.rect.right, t.layout.rowStride};
}

TEST_F(ReadTest, WorkedExampleOfThreeThousandFrames)
{
    const std::string path = testing_support::TempPath("worked-example.cdl");
    testing_support::WriteSparseClip(path, kExample.shape,
                                     std::vector<int32_t>(kWrittenFrames.begin(), kWrittenFrames.end()));
    UseFile(path);
    CheckingDocument document;
    host.SetDocument(&document);

    ASSERT_EQ(OpenWhole(), 0);
    unlink(path.c_str());

    EXPECT_EQ(host.Block().imageColumns, 8570);
    EXPECT_EQ(host.Block().imageRows, 29696);
    const StateRecord& state = *StateOf(host);
    EXPECT_EQ(state.bufferBytes, 327680);
    EXPECT_EQ(state.horizontalPitch, 330);
    EXPECT_EQ(state.verticalPitch, 256);
    EXPECT_EQ(host.AllocationRequests(), std::vector<int32_t>{327680});

    // 3016 cells in frame order, the last 16 of them empty, and 2900 gap bands.
    const auto& transfers = host.Transfers();
    EXPECT_EQ(transfers.size(), 5916u);
    EXPECT_EQ(document.gapBands, 2900);
    ASSERT_EQ(document.cellsSeen.size(), 3016u);
    for (int32_t i = 0; i < 3016; ++i) {
        ASSERT_EQ(document.cellsSeen[static_cast<size_t>(i)], i);
    }
    EXPECT_EQ(document.wrongBytes, 0);

    // Frame 27 is cell (1, 1): read from 27 x 327680, after its gap band.
    const auto seeks = host.CallsNamed("SetFPos");
    ASSERT_EQ(seeks.size(), 3002u);
    EXPECT_EQ(seeks[2 + 27].args[2], 8847360);
    const size_t frame27 = 51 + 2; // grid row 0 is 51 transfers; then cell 26, its gap band
    EXPECT_EQ(RectAndStride(transfers[frame27 - 1]), (std::array<int32_t, 5>{256, 320, 512, 330, 40}));
    EXPECT_EQ(RectAndStride(transfers[frame27]), (std::array<int32_t, 5>{256, 330, 512, 650, 1280}));
    EXPECT_EQ(RectAndStride(transfers.back()), (std::array<int32_t, 5>{29440, 8250, 29696, 8570, 1280}));

    ASSERT_EQ(host.progress.size(), 3016u);
    EXPECT_EQ(host.progress.front(), std::make_pair(1, 3016));
    EXPECT_EQ(host.progress.back(), std::make_pair(3016, 3016));
    EXPECT_EQ(host.pitchSets, (std::vector<std::array<int32_t, 2>>{{256 << 16, 330 << 16}}));
}

} // namespace
