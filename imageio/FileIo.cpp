#include "imageio/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

namespace imageio {

namespace {

// One loop for the four: `call` moves up to `count` bytes at `done` bytes in
// and answers what the system call did.
template <typename Call>
int64_t Transfer(size_t count, Call call)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = call(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Bytes moved by earlier calls go unreported; errno is still the failed call's.
            return -1;
        }
        if (n == 0) {
            break;
        }
        // With count 10 and a first call that moves 4, the next asks for 6 at done = 4.
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool WroteAll(int64_t done, size_t count)
{
    if (done == static_cast<int64_t>(count)) {
        return true;
    }
    if (done >= 0) {
        // No call failed on this path, so errno would otherwise hold an older, unrelated value.
        errno = ENOSPC;
    }
    return false;
}

} // namespace

int64_t ReadFullyAt(int fd, void* data, size_t count, int64_t offset)
{
    auto* bytes = static_cast<uint8_t*>(data);
    return Transfer(count, [&](size_t done) {
        // pread leaves the descriptor's position alone, so several threads can read through one
        // fd.
        return pread(fd, bytes + done, count - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
}

int64_t ReadFully(int fd, void* data, size_t count)
{
    auto* bytes = static_cast<uint8_t*>(data);
    return Transfer(count, [&](size_t done) { return read(fd, bytes + done, count - done); });
}

bool WriteFullyAt(int fd, const void* data, size_t count, int64_t offset)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return WroteAll(Transfer(count,
                             [&](size_t done) {
                                 return pwrite(fd, bytes + done, count - done,
                                               static_cast<off_t>(offset + static_cast<int64_t>(done)));
                             }),
                    count);
}

bool WriteFully(int fd, const void* data, size_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return WroteAll(Transfer(count, [&](size_t done) { return write(fd, bytes + done, count - done); }), count);
}

bool WriteBothAt(int fd, const void* first, size_t firstCount, const void* second, size_t secondCount,
                 int64_t offset)
{
    iovec pieces[2] = {{const_cast<void*>(first), firstCount}, {const_cast<void*>(second), secondCount}};
    ssize_t n = 0;
    do {
        n = pwritev(fd, pieces, 2, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return false;
    }
    // A short write: what did not go, piece by piece.
    const size_t done = static_cast<size_t>(n);
    const size_t firstDone = std::min(done, firstCount);
    const size_t secondDone = done - firstDone;
    return WriteFullyAt(fd, static_cast<const uint8_t*>(first) + firstDone, firstCount - firstDone,
                        offset + static_cast<int64_t>(firstDone)) &&
           WriteFullyAt(fd, static_cast<const uint8_t*>(second) + secondDone, secondCount - secondDone,
                        offset + static_cast<int64_t>(firstCount + secondDone));
}

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

std::string WriteErrorText(int error) { return IsDiskFull(error) ? "the disk is full" : std::strerror(error); }

} // namespace imageio
