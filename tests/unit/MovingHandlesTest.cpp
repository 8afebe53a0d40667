// The plug-in reaches every block through its handle again in each call: an
// open and a save still give the grid and the file when the host moves every
// handle block (the StateRecord, the kept record, the "CDLs" copy) to new
// memory before each call.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "protocol/Selectors.h"
#include "support/ClipWriter.h"
#include "support/GridClip.h"
#include "support/TestHost.h"
#include "unit/ReadFixture.h"
#include "unit/WriteFixture.h"

namespace {

using testing_support::HostTest;

class MovingHandlesTest : public HostTest {};

TEST_F(MovingHandlesTest, OpenAndSaveReadEveryBlockThroughItsHandleInEachCall)
{
    // Three frames of 3 x 20 with 4 separator rows in blocks of 24 rows: one
    // grid column, saved through 16-row chunks.
    const testing_support::GridClip clip{testing_support::Clip(3, 3, 20, 4), 3, 1};
    const std::string path = testing_support::TempPath("moving-handles.cdl");
    testing_support::WriteClip(path, clip.shape);
    host.options.moveHandleBlocks = true;

    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(host.Open(fd), 0);
    close(fd);
    read_fixture::ExpectDocumentIsGrid(host.OwnDocument(), clip);
    // The blocks do move: an address taken before a call is stale after it.
    const auto* keptBefore = static_cast<const uint8_t*>(*host.Block().keptRecord);
    ASSERT_EQ(host.Call(cadrelune::selectorEstimatePrepare), 0);
    ASSERT_NE(static_cast<const uint8_t*>(*host.Block().keptRecord), keptBefore);

    host.options.maxBufferBytes = 16 * 3 * 4;
    for (const bool keptRecordHeld : {true, false}) {
        SCOPED_TRACE(keptRecordHeld ? "kept record" : "\"CDLs\" only");
        if (!keptRecordHeld) {
            host.Block().keptRecord = nullptr;
        }
        write_fixture::OutputFile output(keptRecordHeld ? "moving-kept.cdl" : "moving-resource.cdl");
        ASSERT_EQ(host.Save(output.Descriptor()), 0);
        EXPECT_TRUE(
            write_fixture::SameBytes(output.Bytes(), testing_support::ClipBytes(testing_support::AsSaved(clip))));
    }
}

} // namespace
