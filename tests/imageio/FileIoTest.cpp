// The whole reads and writes against what the file system itself holds:
// files read back with single calls of the test's own, pipes interrupted by
// a signal while the transfer sleeps in the kernel, and files that take no
// more bytes (a full device, a size limit).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "imageio/FileIo.h"
#include "support/ClipWriter.h"

namespace {

using imageio::ReadFully;
using imageio::ReadFullyAt;
using imageio::WriteFully;
using imageio::WriteFullyAt;

std::vector<uint8_t> Pattern(size_t count, uint8_t seed)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

// A file holding `bytes`, open for reading and writing.
int FileWith(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const int fd = open(testing_support::TempPath(name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
}

std::vector<uint8_t> Contents(int fd)
{
    struct stat st {};
    EXPECT_EQ(fstat(fd, &st), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

TEST(FileIo, ReadsStopOnlyWhereTheFileEnds)
{
    const std::vector<uint8_t> file = Pattern(100, 3);
    const int fd = FileWith("read-ends", file);
    struct Case {
        size_t count;
        int64_t offset;
        int64_t expected;
    };
    const Case cases[] = {
        {100, 0, 100}, // the whole file
        {40, 30, 40},  // inside it
        {50, 80, 20},  // across its end
        {10, 100, 0},  // at its end
        {10, 500, 0},  // past it
        {0, 50, 0},    // nothing asked
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> into(c.count + 1, 0xEE);
        EXPECT_EQ(ReadFullyAt(fd, into.data(), c.count, c.offset), c.expected) << c.count << " at " << c.offset;
        for (int64_t i = 0; i < c.expected; ++i) {
            ASSERT_EQ(into[static_cast<size_t>(i)], file[static_cast<size_t>(c.offset + i)]) << i;
        }
        EXPECT_EQ(into[static_cast<size_t>(c.expected)], 0xEE) << "a byte past those read was touched";
    }
    // The offset form leaves the file's position alone.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 100);
    close(fd);
}

TEST(FileIo, WritesLandAtTheirOffsets)
{
    const int fd = FileWith("write-offsets", Pattern(16, 1));
    const std::vector<uint8_t> middle = Pattern(6, 50);
    const std::vector<uint8_t> far = Pattern(3, 90);
    ASSERT_TRUE(WriteFullyAt(fd, middle.data(), middle.size(), 5));
    ASSERT_TRUE(WriteFullyAt(fd, far.data(), far.size(), 30)); // past the end: a hole of zeros between
    ASSERT_TRUE(WriteFullyAt(fd, far.data(), 0, 1000));       // nothing to write, nothing grows

    std::vector<uint8_t> expected = Pattern(16, 1);
    std::copy(middle.begin(), middle.end(), expected.begin() + 5);
    expected.resize(30, 0);
    expected.insert(expected.end(), far.begin(), far.end());
    EXPECT_EQ(Contents(fd), expected);
    close(fd);
}

TEST(FileIo, FailedCallsAnswerTheirErrno)
{
    const std::string path = testing_support::TempPath("errors");
    const int made = FileWith("errors", Pattern(8, 0));
    close(made);
    uint8_t byte = 0;
    const int readOnly = open(path.c_str(), O_RDONLY);
    const int writeOnly = open(path.c_str(), O_WRONLY);
    ASSERT_GE(readOnly, 0);
    ASSERT_GE(writeOnly, 0);

    errno = 0;
    EXPECT_EQ(ReadFullyAt(writeOnly, &byte, 1, 0), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(ReadFully(writeOnly, &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(WriteFullyAt(readOnly, &byte, 1, 0));
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(WriteFully(readOnly, &byte, 1));
    EXPECT_EQ(errno, EBADF);
    close(readOnly);
    close(writeOnly);
}

// A file past its size limit takes what fits, then refuses the rest: the
// short write is followed up and the refusal reported.
TEST(FileIo, WritesPastASizeLimitReportTheDiskFull)
{
    const int fd = FileWith("size-limit", {});
    const std::vector<uint8_t> bytes = Pattern(64, 9);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    errno = 0;
    const bool atOffset = WriteFullyAt(fd, bytes.data(), bytes.size(), 4);
    const int atOffsetError = errno;
    errno = 0;
    const bool atPosition = lseek(fd, 0, SEEK_SET) == 0 && WriteFully(fd, bytes.data(), bytes.size());
    const int atPositionError = errno;

    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_FALSE(atOffset);
    EXPECT_EQ(atOffsetError, EFBIG);
    EXPECT_FALSE(atPosition);
    EXPECT_EQ(atPositionError, EFBIG);
    std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + 20); // what fitted, from the front
    EXPECT_EQ(Contents(fd), expected);
    EXPECT_EQ(imageio::WriteErrorText(EFBIG), "the disk is full");
    close(fd);
}

// A device node of the test's own that answers every write with ENOSPC, as
// the system's full device does; only root may make one.
TEST(FileIo, AFullDeviceReadsAsTheDiskFull)
{
    const std::string path = testing_support::TempPath("full-device");
    if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    }
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::vector<uint8_t> bytes = Pattern(10, 0);
    errno = 0;
    EXPECT_FALSE(WriteFully(fd, bytes.data(), bytes.size()));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(imageio::WriteErrorText(errno), "the disk is full");
    close(fd);
    unlink(path.c_str());
}

std::atomic<int> gSignals{0};
void CountSignal(int) { gSignals.fetch_add(1); }

// A handler without SA_RESTART, so that a call asleep in the kernel returns
// EINTR (or what it moved so far) when the signal comes.
class Interrupting : public testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction action {};
        action.sa_handler = CountSignal;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &action, &before_), 0);
        ASSERT_EQ(pipe(ends_), 0);
        gSignals = 0;
    }
    void TearDown() override
    {
        close(ends_[0]);
        close(ends_[1]);
        sigaction(SIGUSR1, &before_, nullptr);
    }

    // Runs `work` on a thread of its own and, once that sleeps in the system
    // call `number`, sends it the signal; interrupted_ says whether it could.
    std::thread RunAndInterrupt(std::function<void()> work, long number)
    {
        std::atomic<pid_t> tid{0};
        std::thread thread([&tid, work] {
            tid = static_cast<pid_t>(gettid());
            work();
        });
        while (tid == 0) {
            std::this_thread::yield();
        }
        interrupted_ = InterruptWhenAsleep(tid, thread.native_handle(), number);
        return thread;
    }

    // False where the system does not say where a thread sleeps.
    static bool InterruptWhenAsleep(pid_t tid, pthread_t thread, long number)
    {
        const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
        for (;;) {
            std::ifstream in(path);
            std::string first;
            if (!(in >> first)) {
                return false;
            }
            if (first == std::to_string(number)) {
                return pthread_kill(thread, SIGUSR1) == 0;
            }
            std::this_thread::yield();
        }
    }

    int ends_[2] = {-1, -1};
    bool interrupted_ = false;
    struct sigaction before_ {};
};

TEST_F(Interrupting, AReadGoesOnAfterTheSignal)
{
    const std::vector<uint8_t> sent = Pattern(8, 40);
    std::vector<uint8_t> got(sent.size(), 0);
    int64_t result = -2;
    std::thread reader = RunAndInterrupt([&] { result = ReadFully(ends_[0], got.data(), got.size()); }, SYS_read);
    // In two parts: the first returns short, the read goes on for the rest.
    EXPECT_EQ(write(ends_[1], sent.data(), 3), 3);
    EXPECT_EQ(write(ends_[1], sent.data() + 3, sent.size() - 3), static_cast<ssize_t>(sent.size() - 3));
    reader.join();
    ASSERT_TRUE(interrupted_) << "this system does not show where a thread sleeps";
    EXPECT_EQ(gSignals, 1);
    EXPECT_EQ(result, static_cast<int64_t>(sent.size()));
    EXPECT_EQ(got, sent);
}

TEST_F(Interrupting, AReadOfAClosedPipeAnswersWhatCame)
{
    const std::vector<uint8_t> sent = Pattern(5, 1);
    ASSERT_EQ(write(ends_[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    close(ends_[1]);
    ends_[1] = -1;
    std::vector<uint8_t> got(12, 0);
    EXPECT_EQ(ReadFully(ends_[0], got.data(), got.size()), 5);
    got.resize(5);
    EXPECT_EQ(got, sent);
    EXPECT_EQ(ReadFully(ends_[0], got.data(), got.size()), 0);
}

// More than a pipe holds: the write sleeps once the pipe is full, the signal
// cuts it short, and the rest follows.
TEST_F(Interrupting, AWriteGoesOnAfterTheSignal)
{
    const std::vector<uint8_t> sent = Pattern(size_t{1} << 18, 5);
    bool result = false;
    std::thread writer = RunAndInterrupt([&] { result = WriteFully(ends_[1], sent.data(), sent.size()); }, SYS_write);
    std::vector<uint8_t> got(sent.size(), 0);
    size_t done = 0;
    while (done < got.size()) {
        const ssize_t n = read(ends_[0], got.data() + done, got.size() - done);
        if (n <= 0) {
            ADD_FAILURE() << "the pipe ended after " << done << " bytes: " << std::strerror(errno);
            break;
        }
        done += static_cast<size_t>(n);
    }
    writer.join();
    ASSERT_TRUE(interrupted_) << "this system does not show where a thread sleeps";
    EXPECT_EQ(gSignals, 1);
    EXPECT_TRUE(result);
    EXPECT_EQ(got, sent);
}

} // namespace
