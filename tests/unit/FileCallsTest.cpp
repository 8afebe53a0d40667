// The stand-in's file calls on a real file: a block larger than the pieces
// the calls hand to the kernel at once arrives whole and in order, from the
// file position where the last call left off.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "protocol/SupportLibrary.h"
#include "support/ClipWriter.h"

namespace {

TEST(FileCalls, BlockOfSeveralMegabytesWrittenAndReadWhole)
{
    const std::string path = testing_support::TempPath("file-calls-block.bin");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    int32_t count = 3;
    EXPECT_EQ(FSWrite(fd, &count, "abc"), 0);

    std::vector<uint8_t> block((size_t{9} << 20) + 7);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(i * 131 + i / 4093);
    }
    count = static_cast<int32_t>(block.size());
    EXPECT_EQ(FSWrite(fd, &count, block.data()), 0);
    EXPECT_EQ(count, static_cast<int32_t>(block.size()));
    EXPECT_EQ(lseek(fd, 0, SEEK_END), static_cast<off_t>(block.size() + 3));

    std::vector<uint8_t> back(block.size());
    ASSERT_EQ(SetFPos(fd, 0, 3), 0);
    count = static_cast<int32_t>(back.size());
    EXPECT_EQ(FSRead(fd, &count, back.data()), 0);
    EXPECT_TRUE(back == block);
    close(fd);
}

} // namespace
