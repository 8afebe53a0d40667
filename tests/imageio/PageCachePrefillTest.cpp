// The prefill of a reserved file: its pages come into the page cache, no byte
// of the file changes, and on a file system that would have to fetch the
// reserved blocks it does not start.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "imageio/PageCachePrefill.h"
#include "support/ClipWriter.h"

namespace {

// How many of the first `size` bytes' pages are in the page cache.
size_t ResidentPages(int fd, size_t size)
{
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        return 0;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    size_t count = 0;
    if (mincore(map, size, resident.data()) == 0) {
        for (unsigned char r : resident) {
            count += r & 1;
        }
    }
    munmap(map, size);
    return count;
}

TEST(PageCachePrefill, BringsAReservedFileIntoThePageCacheAndChangesNoByte)
{
    const std::string path = testing_support::TempPath("prefill");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    constexpr size_t kSize = size_t{8} << 20;
    if (!imageio::ReservedBlocksReadLocally(fd) || fallocate(fd, 0, 0, kSize) != 0) {
        close(fd);
        GTEST_SKIP() << "the temporary folder's file system keeps no reserved blocks read as zeros";
    }
    ASSERT_EQ(pwrite(fd, "rows", 4, 5000000), 4);
    posix_fadvise(fd, 0, kSize, POSIX_FADV_DONTNEED); // whatever is written goes, and its pages
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t before = ResidentPages(fd, kSize);
    {
        imageio::PageCachePrefill prefill(fd, kSize);
        EXPECT_TRUE(prefill.Running());
        // It runs on its own thread: wait, within bounds, for all its pages.
        for (int i = 0; i < 1000 && ResidentPages(fd, kSize) < kSize / page; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_LT(before, kSize / page);
    EXPECT_EQ(ResidentPages(fd, kSize), kSize / page);
    std::vector<char> bytes(kSize);
    ASSERT_EQ(pread(fd, bytes.data(), kSize, 0), static_cast<ssize_t>(kSize));
    for (size_t i = 0; i < kSize; ++i) {
        if (i >= 5000000 && i < 5000004) {
            ASSERT_EQ(bytes[i], "rows"[i - 5000000]) << i;
        } else {
            ASSERT_EQ(bytes[i], 0) << i;
        }
    }
    close(fd);
}

TEST(PageCachePrefill, DoesNotStartWhereReservedBlocksWouldBeFetched)
{
    // A pipe stands for a file system not among those read locally.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_FALSE(imageio::ReservedBlocksReadLocally(ends[0]));
    imageio::PageCachePrefill prefill(ends[1], 1 << 20);
    EXPECT_FALSE(prefill.Running());
    close(ends[0]);
    close(ends[1]);
}

} // namespace
