// The support library's file calls and the Windows calls _lread and _lwrite,
// all on one POSIX file descriptor carried in fileRef, so that they share one
// file position as the plug-in relies on.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unistd.h>
#include <vector>

#include "protocol/SupportLibrary.h"
#include "protocol/WindowsCalls.h"
#include "platform/CallObserver.h"
#include "util/SideBySide.h"
#include "util/UsableCores.h"

// The plug-in's offsets are 32-bit, but a clip's tail may lie past 2 GiB and
// its trailer is reached from the end: positions are 64-bit here.
static_assert(sizeof(off_t) == 8, "build the stand-ins with _FILE_OFFSET_BITS=64");

namespace {

using platform::InterceptCall;

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// Goes on after short reads and interrupted calls: `call` reads up to the
// rest at `done` bytes in. Answers the bytes read (fewer where the file
// ends), or -1 with errno set.
template <typename Call>
int64_t ReadAll(uint32_t count, Call call)
{
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = call(done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    return done;
}

// A frame block can be hundreds of megabytes. Read by one call, its copy out
// of the page cache runs on one core; read in slices side by side, one per
// usable core, the 2.1 GB clip of 420 MB blocks opened in 1.03-1.14 s
// against 1.20-1.31 s. Slices of at least this much.
constexpr uint32_t kReadSliceBytes = uint32_t{4} << 20;

// count bytes from the file position in slices on several threads: what the
// file holds from there is the slices' bytes up to the first slice cut short,
// where the file ends. The position then moves past them, as a read's does.
int64_t ReadSideBySide(int fd, char* out, uint32_t count, off_t at, uint32_t slices)
{
    std::vector<int64_t> got(slices);
    std::vector<int> errors(slices, 0);
    util::SideBySide(slices, [&](size_t i) {
        const uint32_t first = static_cast<uint32_t>(uint64_t{count} * i / slices);
        const uint32_t end = static_cast<uint32_t>(uint64_t{count} * (i + 1) / slices);
        got[i] = ReadAll(end - first, [&](uint32_t done) {
            return pread(fd, out + first + done, end - first - done, at + static_cast<off_t>(first + done));
        });
        errors[i] = errno;
    });
    int64_t total = 0;
    for (uint32_t i = 0; i < slices; ++i) {
        if (got[i] < 0) {
            errno = errors[i];
            return -1;
        }
        total += got[i];
        if (got[i] < static_cast<int64_t>(uint64_t{count} * (i + 1) / slices - uint64_t{count} * i / slices)) {
            break;
        }
    }
    if (lseek(fd, at + static_cast<off_t>(total), SEEK_SET) < 0) {
        return -1;
    }
    return total;
}

// Reads up to count bytes, going on after short reads; answers the bytes read
// or -1 on an error.
int64_t ReadFully(int fd, void* buffer, uint32_t count)
{
    const uint32_t slices = std::min<uint32_t>(static_cast<uint32_t>(util::UsableCores()), count / kReadSliceBytes);
    if (slices > 1) {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= 0) { // a file, not a pipe
            return ReadSideBySide(fd, static_cast<char*>(buffer), count, at, slices);
        }
    }
    auto* out = static_cast<char*>(buffer);
    return ReadAll(count, [&](uint32_t done) { return read(fd, out + done, count - done); });
}

// A full disk, a full quota and a file past its size limit are all the disk
// being full to the plug-in; anything else is an I/O error.
int32_t WriteError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? cadrelune::kFileErrorDiskFull
                                                               : cadrelune::kFileErrorIo;
}

// A frame block can be hundreds of megabytes. Handed to one write call, such
// a block reached the page cache two to three times slower than the same
// bytes in pieces of a megabyte, which is how dd writes too: the kernel then
// takes its pages in far larger runs, and those cost more to come by.
constexpr uint32_t kWritePieceBytes = uint32_t{1} << 20;

int64_t WriteFully(int fd, const void* buffer, uint32_t count)
{
    const auto* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = write(fd, in + done, std::min(count - done, kWritePieceBytes));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) { // no room left: the caller reports the short count
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    return done;
}

} // namespace

extern "C" {

int32_t SetFPos(int32_t fileRef, int32_t mode, int32_t offset)
{
    int64_t answer = 0;
    if (InterceptCall("SetFPos", {fileRef, mode, offset}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    int whence = 0;
    switch (mode) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return cadrelune::kFileErrorPosition;
    }
    if (lseek(fileRef, static_cast<off_t>(offset), whence) < 0) {
        return cadrelune::kFileErrorPosition;
    }
    return 0;
}

int32_t FSRead(int32_t fileRef, int32_t* count, void* buffer)
{
    int64_t answer = 0;
    if (InterceptCall("FSRead", {fileRef, *count, Address(buffer)}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    if (*count < 0) {
        return cadrelune::kFileErrorIo;
    }
    const int64_t asked = *count;
    const int64_t got = ReadFully(fileRef, buffer, static_cast<uint32_t>(asked));
    if (got < 0) {
        *count = 0;
        return cadrelune::kFileErrorIo;
    }
    *count = static_cast<int32_t>(got);
    // A support library answers end-of-file when fewer bytes remain than asked.
    return got < asked ? cadrelune::kFileErrorEndOfFile : 0;
}

int32_t FSWrite(int32_t fileRef, int32_t* count, const void* buffer)
{
    int64_t answer = 0;
    if (InterceptCall("FSWrite", {fileRef, *count, Address(buffer)}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    if (*count < 0) {
        return cadrelune::kFileErrorIo;
    }
    const int64_t asked = *count;
    const int64_t done = WriteFully(fileRef, buffer, static_cast<uint32_t>(asked));
    if (done < 0) {
        *count = 0;
        return WriteError(errno);
    }
    *count = static_cast<int32_t>(done);
    return done < asked ? cadrelune::kFileErrorDiskFull : 0;
}

uint32_t _lread(int32_t file, void* buffer, uint32_t count)
{
    int64_t answer = 0;
    if (InterceptCall("_lread", {file, Address(buffer), count}, &answer)) {
        return static_cast<uint32_t>(answer);
    }
    const int64_t got = ReadFully(file, buffer, count);
    return got < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(got); // HFILE_ERROR
}

uint32_t _lwrite(int32_t file, const char* buffer, uint32_t count)
{
    int64_t answer = 0;
    if (InterceptCall("_lwrite", {file, Address(buffer), count}, &answer)) {
        return static_cast<uint32_t>(answer);
    }
    const int64_t done = WriteFully(file, buffer, count);
    return done < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(done);
}

} // extern "C"
