// Whole reads and writes on a file descriptor: the calls go on after short
// transfers and after a signal interrupts them, so that a caller sees only
// the end of the file or a real error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace imageio {

// Reads count bytes from offset on. Answers the bytes read, fewer than count
// only where the file ends, or -1 with errno set.
int64_t ReadFullyAt(int fd, void* data, size_t count, int64_t offset);
// The same from the file's position, for pipes and sockets.
int64_t ReadFully(int fd, void* data, size_t count);

// Writes count bytes at offset. Answers true when all went; otherwise false
// with errno set. A file that takes no more bytes without saying why is out
// of room: errno is then ENOSPC.
bool WriteFullyAt(int fd, const void* data, size_t count, int64_t offset);
// The same at the file's position, for pipes, terminals and files written
// from the front.
bool WriteFully(int fd, const void* data, size_t count);
// Two pieces of memory written one after the other from offset on, in one
// call (pwritev) when the file takes them whole.
bool WriteBothAt(int fd, const void* first, size_t firstCount, const void* second, size_t secondCount,
                 int64_t offset);

// The words for a failed write's errno: a full disk or quota, and a file past
// its size limit, all read "the disk is full".
std::string WriteErrorText(int error);
bool IsDiskFull(int error);

} // namespace imageio
