// The check of a clip file from its size and last 36 bytes, as the hosts and
// the 64-bit readers ask it: the verdict (no clip, a clip outside the format,
// a clip) and the cause, for files written from the layout by the tests' own
// writer; and the same verdict from an open file as from its bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "format/ClipFile.h"
#include "support/ClipWriter.h"

namespace {

using cadrelune::ClipFileVerdict;
using testing_support::Clip;

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ClipFileVerdict verdict;
    const char* cause; // part of the problem; empty for a clip
};

std::vector<uint8_t> WithoutLast(std::vector<uint8_t> bytes, size_t beforeTrailer)
{
    bytes.erase(bytes.end() - 36 - static_cast<long>(beforeTrailer), bytes.end() - 36);
    return bytes;
}

std::vector<Case> Cases()
{
    testing_support::ClipShape unsigned_ = Clip(2, 4, 3, 1);
    unsigned_.signature[0] = 't';
    return {
        {"clip", testing_support::ClipBytes(Clip(3, 4, 3, 1)), ClipFileVerdict::clip, ""},
        {"trailerOnlyTail", testing_support::ClipBytes(Clip(3, 4, 3, 1), 36), ClipFileVerdict::clip, ""},
        {"empty", {}, ClipFileVerdict::notAClip, "the file is 0 bytes, fewer than the 36 of a trailer"},
        {"short", std::vector<uint8_t>(35, 0), ClipFileVerdict::notAClip, "the file is 35 bytes"},
        {"signature", testing_support::ClipBytes(unsigned_), ClipFileVerdict::notAClip, "signature \"Trov\""},
        {"zeroWidth", testing_support::TrailerFileBytes(Clip(1, 0, 3, 1)), ClipFileVerdict::outsideFormat,
         "outside the format's limits: frameWidth 0 is below 1"},
        {"negativeRows", testing_support::TrailerFileBytes(Clip(1, 4, -1, 3)), ClipFileVerdict::outsideFormat,
         "negative frameHeight"},
        {"past2GiB", testing_support::TrailerFileBytes(Clip(600, 1000, 1000, 0)), ClipFileVerdict::outsideFormat,
         "more than the 2 GiB"},
        {"oneByteShort", WithoutLast(testing_support::ClipBytes(Clip(3, 4, 3, 1), 36), 1),
         ClipFileVerdict::outsideFormat, "truncated frame data: 1 byte is missing (its trailer announces 3 frame "
                                         "blocks of 64 bytes; the file has 227)"},
    };
}

TEST(ClipFileCheck, GivesEachFileItsVerdictAndCause)
{
    for (const Case& c : Cases()) {
        const int64_t size = static_cast<int64_t>(c.bytes.size());
        const cadrelune::ClipFileCheck check =
            cadrelune::CheckClipFile(size >= 36 ? c.bytes.data() + size - 36 : nullptr, size);
        EXPECT_EQ(check.verdict, c.verdict) << c.name;
        if (*c.cause == '\0') {
            EXPECT_EQ(check.problem, "") << c.name;
        } else {
            EXPECT_NE(check.problem.find(c.cause), std::string::npos) << c.name << ": " << check.problem;
        }

        char path[] = "/tmp/cadrelune-clip-file-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        unlink(path);
        ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        const cadrelune::ClipFileCheck fromFile = cadrelune::CheckClipFile(fd);
        EXPECT_EQ(fromFile.verdict, check.verdict) << c.name;
        EXPECT_EQ(fromFile.problem, check.problem) << c.name;
        close(fd);
    }
}

TEST(ClipFileCheck, PlacesFrameBlocksOneAfterAnother)
{
    const std::vector<uint8_t> bytes = testing_support::ClipBytes(Clip(5, 4, 3, 1));
    const cadrelune::ClipFileCheck check = cadrelune::CheckClipFile(bytes.data() + bytes.size() - 36,
                                                                    static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(check.verdict, ClipFileVerdict::clip);
    // Blocks of (3 + 1) rows of 4 pixels of 4 bytes: 64 bytes each.
    EXPECT_EQ(cadrelune::FrameBlockOffset(check.grid, 0), 0);
    EXPECT_EQ(cadrelune::FrameBlockOffset(check.grid, 4), 256);
}

} // namespace
