// Shared ground for the open tests: clip files written by ClipWriter, a host
// that opens them selector by selector, and the document that the file layout
// says an open must produce. Expected grids and pixels are worked out from the
// layout here, never taken from the plug-in.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/Selectors.h"
#include "hostlib/Host.h"
#include "support/ClipWriter.h"
#include "support/GridClip.h"
#include "support/TestHost.h"

namespace read_fixture {

using testing_support::Clip;
using testing_support::ClipShape;
using testing_support::GridClip;
using testing_support::StateOf;

// Channel c of document pixel (column, row) after a complete open.
inline uint8_t ExpectedDocumentByte(const GridClip& clip, int32_t column, int32_t row, int32_t channel)
{
    return testing_support::GridPixelByte(clip.shape, clip.gridColumns, column, row, channel);
}

// Compares every byte of the document; reports the first few differences.
inline void ExpectDocumentIsGrid(const hostlib::MemoryDocument& document, const GridClip& clip)
{
    ASSERT_EQ(document.Columns(), clip.DocumentColumns());
    ASSERT_EQ(document.Rows(), clip.DocumentRows());
    int reported = 0;
    for (int32_t y = 0; y < document.Rows(); ++y) {
        for (int32_t x = 0; x < document.Columns(); ++x) {
            const uint8_t* pixel = document.Pixel(x, y);
            for (int32_t c = 0; c < 4; ++c) {
                const uint8_t expected = ExpectedDocumentByte(clip, x, y, c);
                if (pixel[c] != expected && reported++ < 5) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << " is " << int{pixel[c]}
                                  << ", expected " << int{expected};
                }
            }
        }
    }
    EXPECT_EQ(reported, 0) << "bytes differ from the grid";
}

// The kept record's memory form: the file's fields with columnGap 10 and the
// grid derived on opening.
inline std::vector<uint8_t> KeptRecordBytes(const GridClip& clip)
{
    return testing_support::KeptRecordBytes(clip.shape, clip.gridRows, clip.gridColumns);
}

// A host that opens clip files one selector at a time.
class ReadTest : public testing_support::HostTest {
protected:
    ~ReadTest() override { CloseFile(); }

    void UseFile(const std::string& path)
    {
        CloseFile();
        fd_ = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd_, 0) << path;
        host.Block().fileRef = fd_;
    }

    void UseClip(const std::string& name, const ClipShape& fields, int64_t tailBytes = -1)
    {
        const std::string path = testing_support::TempPath(name);
        testing_support::WriteClip(path, fields, tailBytes);
        UseFile(path);
    }

    void UseBytes(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = testing_support::TempPath(name);
        testing_support::WriteFile(path, bytes);
        UseFile(path);
    }

    // Prepare and read start; answers read start's result.
    int16_t Start()
    {
        EXPECT_EQ(host.Call(cadrelune::selectorReadPrepare), 0);
        const int16_t result = host.Call(cadrelune::selectorReadStart);
        if (result == 0) {
            EXPECT_TRUE(host.CurrentDocument().Describe(host.Block().imageColumns, host.Block().imageRows));
        }
        return result;
    }

    // The whole open through the host's own sequence; answers its result.
    int16_t OpenWhole()
    {
        return host.Open(fd_);
    }

    std::vector<uint8_t> KeptBytes() { return host.HandleBytes(host.Block().keptRecord, 36); }

    int64_t NewHandlesOf(int32_t size) const
    {
        int64_t n = 0;
        for (const hostlib::CallRecord& c : host.Calls()) {
            n += c.name == "newHandle" && c.args[0] == size ? 1 : 0;
        }
        return n;
    }

    void CloseFile()
    {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

    int fd_ = -1;
};

} // namespace read_fixture
