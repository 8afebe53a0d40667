// A file's reserved range brought into the page cache on a thread of its own
// (readahead, a few megabytes at a time from the front), while the writes
// that fill it come in another order: rows of tall cells, 70 KB apart, each
// taking the pages it touches. Pages the prefill got first are found by the
// writes instead of being allocated and cleared on the writing thread, and
// the two share the work.
//
// Only a hint, and only on file systems that read blocks reserved with
// fallocate as zeros without going to the disk (ext2/3/4, XFS, btrfs): a
// network file system would fetch the zeros. Errors are ignored; nothing
// the prefill does changes a byte of the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace imageio {

class PageCachePrefill {
public:
    // Starts on the first `size` bytes of fd (which stays the caller's),
    // unless its file system is not one named above.
    PageCachePrefill(int fd, int64_t size);
    ~PageCachePrefill(); // stops and waits
    PageCachePrefill(const PageCachePrefill&) = delete;
    PageCachePrefill& operator=(const PageCachePrefill&) = delete;

    // The writes are done: what is left is not wanted.
    void Stop();
    bool Running() const { return thread_.joinable(); }

private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Whether fd's file system reads reserved, unwritten blocks as zeros
// without going to the disk.
bool ReservedBlocksReadLocally(int fd);

} // namespace imageio
