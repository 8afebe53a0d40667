// The stand-in's file calls on a real file: a block larger than the pieces
// the calls hand to the kernel at once arrives whole and in order, from the
// file position where the last call left off.

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "protocol/HostErrors.h"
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

// Bytes that differ from their neighbours and from those a block further on.
std::vector<uint8_t> Pattern(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 65521);
    }
    return bytes;
}

// A new file of those bytes, open for reading from its start; -1 on failure.
int OpenFileOf(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = testing_support::TempPath(name);
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written = out >= 0 && write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (out >= 0) {
        close(out);
    }
    return written ? open(path.c_str(), O_RDONLY) : -1;
}

// A block large enough to be read in slices side by side: from any position
// it arrives whole, a block that meets the file's end stops there with the
// end-of-file answer, and the position moves past what was read, as one
// read moves it.
TEST(FileCalls, LargeBlockReadInSlicesKeepsTheFilePosition)
{
    const std::vector<uint8_t> file = Pattern((size_t{13} << 20) + 5);
    const int fd = OpenFileOf("file-calls-slices.bin", file);
    ASSERT_GE(fd, 0);
    const struct {
        int32_t from;
        int32_t asked;
        int32_t answer;
        int32_t got;
    } cases[] = {
        {0, 12 << 20, 0, 12 << 20},                                                 // slices, the file goes on
        {1001, 9 << 20, 0, 9 << 20},                                                // from within the file
        {3, 14 << 20, cadrelune::kFileErrorEndOfFile, static_cast<int32_t>(file.size()) - 3}, // meets the end
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SetFPos(fd, 0, c.from), 0);
        std::vector<uint8_t> back(static_cast<size_t>(c.asked), 0xEE);
        int32_t count = c.asked;
        EXPECT_EQ(FSRead(fd, &count, back.data()), c.answer) << c.from;
        ASSERT_EQ(count, c.got) << c.from;
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + c.got, file.begin() + c.from)) << c.from;
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(c.from + c.got)) << c.from;
        uint8_t next = 0;
        count = 1;
        const int32_t more = FSRead(fd, &count, &next);
        if (static_cast<size_t>(c.from + c.got) < file.size()) {
            EXPECT_EQ(more, 0);
            EXPECT_EQ(next, file[static_cast<size_t>(c.from + c.got)]) << c.from;
        } else {
            EXPECT_EQ(more, cadrelune::kFileErrorEndOfFile);
            EXPECT_EQ(count, 0);
        }
    }
    close(fd);
}

// Where the system gives no more threads (here: no address space left for a
// thread's stack), a block that would be read in slices is still read whole,
// on the calling thread, rather than ending the process.
TEST(FileCalls, LargeBlockReadWithoutThreadsToSpareArrivesWhole)
{
    const std::vector<uint8_t> file = Pattern(size_t{12} << 20);
    const int fd = OpenFileOf("file-calls-no-threads.bin", file);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> back(file.size(), 0xEE);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The address space as it is now and 1 MiB more, less than a thread's stack.
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const struct rlimit limit {now + (1 << 20), now + (1 << 20)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(3);
        }
        int32_t count = static_cast<int32_t>(back.size());
        const int32_t answer = FSRead(fd, &count, back.data());
        _exit(answer == 0 && count == static_cast<int32_t>(back.size()) && back == file ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    close(fd);
}

} // namespace
