// The tail that ends every saved file: the zero run from the transfer
// buffer, then the kept record in file form, written field by field at the
// file's current position. The expected bytes come from ClipWriter.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "entry/StateRecord.h"
#include "protocol/Selectors.h"
#include "transfer/Trailer.h"
#include "ReadFixture.h"

namespace {

using namespace cadrelune;
using namespace read_fixture;

class TrailerWriteTest : public testing_support::HostTest {
protected:
    ~TrailerWriteTest() override
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // A save in progress: the file already holds `before` bytes, the kept
    // record holds clip's trailer and the transfer buffer holds old pixels.
    void Arrange(const GridClip& clip, size_t before)
    {
        path_ = testing_support::TempPath("tail.cdl");
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd_, 0);
        const std::vector<uint8_t> frames(before, 0x11);
        ASSERT_EQ(write(fd_, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));

        kept_ = read_fixture::KeptRecordBytes(clip);
        host.Block().keptRecord = host.NewHandle(36);
        std::memcpy(*host.Block().keptRecord, kept_.data(), 36);
        buffer_.assign(static_cast<size_t>(64 * clip.shape.frameWidth), 0xEE);
        host.Block().pixelBuffer = buffer_.data();
        host.Block().fileRef = fd_;
        state_.block = &host.Block();
        state_.result = 0;
    }

    // The file's bytes: `before` bytes of 0x11, the zero run, then the first
    // `fieldCount` fields of the trailer in file form.
    std::vector<uint8_t> Expected(const GridClip& clip, size_t before, int fieldCount) const
    {
        const std::vector<uint8_t> trailer = testing_support::TrailerFileBytes(testing_support::AsSaved(clip));
        const size_t fieldEnds[] = {0, 4, 8, 12, 14, 16, 18, 20, 22, 24, 26, 36};
        std::vector<uint8_t> out(before, 0x11);
        out.insert(out.end(), static_cast<size_t>(64 * clip.shape.frameWidth - 36), 0);
        out.insert(out.end(), trailer.begin(), trailer.begin() + static_cast<std::ptrdiff_t>(fieldEnds[fieldCount]));
        return out;
    }

    std::string path_;
    int fd_ = -1;
    std::vector<uint8_t> kept_;
    std::vector<uint8_t> buffer_;
    StateRecord state_{};
};

const GridClip kClip{Clip(300, 5, 240, 16), 100, 3};

TEST_F(TrailerWriteTest, WritesTheZeroRunAndTheTrailerAfterTheFrames)
{
    for (const GridClip& clip : {kClip, GridClip{Clip(1, 1, 1, 0), 1, 1}}) {
        SCOPED_TRACE("frame width " + std::to_string(clip.shape.frameWidth));
        Arrange(clip, 321);
        host.ClearRecords();
        WriteTrailer(state_);
        EXPECT_EQ(state_.result, 0);
        EXPECT_EQ(testing_support::ReadFile(path_), Expected(clip, 321, 11));
        EXPECT_EQ(host.Count("FSWrite"), 1);
        EXPECT_EQ(host.Count("_lwrite"), 11);
        EXPECT_EQ(host.HandleBytes(host.Block().keptRecord, 36), kept_);
        close(fd_);
        fd_ = -1;
    }
}

TEST_F(TrailerWriteTest, FailedZeroRunWritesNoTrailerByte)
{
    Arrange(kClip, 64);
    host.FailAt("FSWrite", 1, -34);
    WriteTrailer(state_);
    EXPECT_EQ(state_.result, -34);
    EXPECT_EQ(host.Count("_lwrite"), 0);
    EXPECT_EQ(testing_support::ReadFile(path_), std::vector<uint8_t>(64, 0x11));
}

// A field write that moves fewer bytes than given ends the tail there.
TEST_F(TrailerWriteTest, ShortFieldWriteStopsAtThatField)
{
    for (int n = 1; n <= 11; ++n) {
        SCOPED_TRACE("field " + std::to_string(n));
        Arrange(kClip, 0);
        host.ClearRecords();
        host.ClearFaults();
        host.FailAt("_lwrite", n, n % 2 == 0 ? 1 : 0);
        WriteTrailer(state_);
        EXPECT_EQ(state_.result, resultWriteShort);
        EXPECT_EQ(host.Count("_lwrite"), n);
        EXPECT_EQ(testing_support::ReadFile(path_), Expected(kClip, 0, n - 1));
        close(fd_);
        fd_ = -1;
    }
}

} // namespace
