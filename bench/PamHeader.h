// Reads the header of an 8-bit RGBA PAM image, for the benchmark's programs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace bench {

// Finds the image size and the offset of the first pixel byte by searching for the header's words
// in the file's first 4,095 bytes.
struct PamHeader {
    int32_t width = 0;
    int32_t height = 0;
    int64_t dataOffset = 0;
};

inline bool ReadPamHeader(int fd, PamHeader& h)
{
    char text[4096];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n < 3 || std::memcmp(text, "P7\n", 3) != 0) {
        return false;
    }
    text[n] = '\0';
    const char* end = std::strstr(text, "ENDHDR\n");
    const char* w = std::strstr(text, "WIDTH ");
    const char* hh = std::strstr(text, "HEIGHT ");
    const char* d = std::strstr(text, "DEPTH 4\n");
    // Each word must come before ENDHDR, since pixel bytes after it could match by chance. A
    // header too long for the buffer fails here too.
    if (end == nullptr || w == nullptr || hh == nullptr || d == nullptr || w > end || hh > end || d > end) {
        return false;
    }
    h.width = std::atoi(w + 6);
    h.height = std::atoi(hh + 7);
    h.dataOffset = end + 7 - text;
    return h.width > 0 && h.height > 0;
}

} // namespace bench
