// testCancel counts only by its answer's low byte, in an open as in a save:
// an answer with only higher bits set lets the transfer run to its end, any
// other stops it before the step it was asked for, so that the cancelled
// step reads, delivers and writes nothing.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "protocol/Selectors.h"
#include "ReadFixture.h"
#include "WriteFixture.h"

namespace {

using namespace cadrelune;
using testing_support::AsSaved;
using testing_support::ClipBytes;
using testing_support::GridClip;

// Three frames in a 2 x 2 grid: cells, a gap band in each grid row, one
// empty cell.
const GridClip kOpened{testing_support::Clip(3, 4, 14999, 1), 2, 2};
// Five frames of 100 x 80 with 16 separator rows (38400 bytes a block): one
// grid column, each frame asked for as one chunk of 96 rows.
const GridClip kSaved{testing_support::Clip(5, 100, 80, 16), 5, 1};
constexpr size_t kSavedBlockBytes = 38400;

enum class Transfer { open, save };

struct CancelCase {
    const char* name;
    Transfer transfer;
    int32_t answer;
    int32_t onPass;   // the testCancel call, from 1, that gives the answer; 0: every call
    int16_t result;
    size_t framesDone; // a cancelled save: the frames in the file before it
};

std::ostream& operator<<(std::ostream& out, const CancelCase& c) { return out << c.name; }

const CancelCase kCases[] = {
    {"OpenHigherBitsOnly", Transfer::open, 0x100, 0, 0, 0},
    {"OpenLowByteBesideHigherBits", Transfer::open, 0x201, 0, resultCancelled, 0},
    {"SaveLowByte", Transfer::save, 1, 1, resultCancelled, 0},
    {"SaveHigherBitsOnly", Transfer::save, 0x100, 1, 0, 0},
    {"SaveLowByteBesideHigherBitsAtThirdPass", Transfer::save, 0x7F01, 3, resultCancelled, 2},
};

class CancelTest : public read_fixture::ReadTest, public ::testing::WithParamInterface<CancelCase> {
protected:
    void ExpectOpen(const CancelCase& c)
    {
        UseClip("cancel.cdl", kOpened.shape);
        if (c.result == 0) {
            ASSERT_EQ(OpenWhole(), 0);
            EXPECT_EQ(host.Transfers().size(), static_cast<size_t>(kOpened.Transfers()));
            return;
        }
        // The open's rows cancel at the first pass: before the first cell.
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(host.Call(selectorReadContinue), c.result);
        EXPECT_TRUE(host.Transfers().empty());
        EXPECT_TRUE(host.progress.empty());
        EXPECT_EQ(host.Count("FSRead"), 0);
        // The buffer waits for finish.
        EXPECT_NE(host.Block().pixelBuffer, nullptr);
    }

    void ExpectSave(const CancelCase& c)
    {
        write_fixture::OutputFile file("cancel.cdl");
        write_fixture::PrepareSave(host, kSaved);
        EXPECT_EQ(host.Save(file.Descriptor()), c.result);

        const std::vector<uint8_t> expected = ClipBytes(AsSaved(kSaved));
        const std::vector<uint8_t> bytes = file.Bytes();
        if (c.result == 0) {
            EXPECT_TRUE(write_fixture::SameBytes(bytes, expected));
            return;
        }
        // Nothing written and no progress for the cancelled pass.
        const auto writtenEnd = expected.begin() + static_cast<std::ptrdiff_t>(c.framesDone * kSavedBlockBytes);
        const std::vector<uint8_t> written(expected.begin(), writtenEnd);
        EXPECT_EQ(host.Count("FSWrite"), static_cast<int64_t>(c.framesDone));
        EXPECT_EQ(host.progress.size(), c.framesDone);
        EXPECT_TRUE(write_fixture::SameBytes(bytes, written));
        EXPECT_EQ(host.Block().transferRect, write_fixture::ExpectedChunks(kSaved, 96)[c.framesDone]);
        EXPECT_EQ(host.LiveBuffers(), 0u);
    }
};

TEST_P(CancelTest, OnlyTheAnswersLowByteStopsTheTransfer)
{
    const CancelCase& c = GetParam();
    int32_t asked = 0;
    host.options.cancelAnswer = [&] {
        ++asked;
        return c.onPass == 0 || asked == c.onPass ? c.answer : 0;
    };
    if (c.transfer == Transfer::open) {
        ExpectOpen(c);
    } else {
        ExpectSave(c);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CancelTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

} // namespace
