// The writes a run made, and nothing else: the pwrite64 and pwritev calls of
// an strace log of the run (strace -f -e trace=pwrite64,pwritev -s 2), made
// again, in the same order, pieces, sizes and offsets, into a new file in the
// same folder, from a buffer that stays in the processor's caches. What
// writing such a pattern costs on this machine, for the program's figure to
// be set against.
//
//   bench-replay-writes LOG OUT [--reserve] [--prefill]
//
// --reserve takes the file's blocks with fallocate first, as the open of a
// PAM does; --prefill then brings them into the page cache on a thread of
// its own while the writes go on, as the open does on such a file.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "imageio/PageCachePrefill.h"

namespace {

struct Write {
    std::vector<size_t> pieces; // one for a pwrite64
    int64_t offset = 0;
    size_t Bytes() const
    {
        size_t n = 0;
        for (size_t p : pieces) {
            n += p;
        }
        return n;
    }
};

// The call's arguments up to its end or to where strace cut it in two
// ("... <unfinished ...>" when another thread's call came between; the
// "<... resumed>" half has no arguments). The two bytes of data that -s 2
// shows may be a ")" or "], ", so the arguments end at the last of them.
bool Parse(const std::string& line, Write& w)
{
    if (const size_t call = line.find("pwrite64("); call != std::string::npos) {
        size_t close = line.find(" <unfinished", call);
        if (close == std::string::npos) {
            close = line.rfind(')');
        }
        const std::string args = close != std::string::npos && close > call ? line.substr(call, close - call) : "";
        const size_t last = args.rfind(',');
        const size_t count = last == std::string::npos ? std::string::npos : args.rfind(',', last - 1);
        if (count == std::string::npos) {
            return false;
        }
        w.pieces = {static_cast<size_t>(std::strtoull(args.c_str() + count + 1, nullptr, 10))};
        w.offset = std::strtoll(args.c_str() + last + 1, nullptr, 10);
        return true;
    }
    // pwritev(FD, [{iov_base="..."..., iov_len=40}, {iov_base="..."..., iov_len=14000}], 2, OFFSET)
    const size_t call = line.find("pwritev(");
    const size_t end = call == std::string::npos ? call : line.rfind("], ");
    const size_t comma = end == std::string::npos || end < call ? end : line.find(',', end + 3);
    if (comma == std::string::npos) {
        return false;
    }
    w.pieces.clear();
    for (size_t at = line.find("iov_len=", call); at < end; at = line.find("iov_len=", at + 8)) {
        w.pieces.push_back(static_cast<size_t>(std::strtoull(line.c_str() + at + 8, nullptr, 10)));
    }
    w.offset = std::strtoll(line.c_str() + comma + 1, nullptr, 10);
    return !w.pieces.empty();
}

} // namespace

int main(int argc, char** argv)
{
    bool reserve = false;
    bool prefill = false;
    for (int i = 3; i < argc; ++i) {
        reserve |= std::strcmp(argv[i], "--reserve") == 0;
        prefill |= std::strcmp(argv[i], "--prefill") == 0;
    }
    if (argc < 3 || argc - 3 != int{reserve} + int{prefill} || (prefill && !reserve)) {
        std::fprintf(stderr, "usage: bench-replay-writes LOG OUT [--reserve [--prefill]]\n");
        return 2;
    }
    FILE* log = std::fopen(argv[1], "r");
    if (log == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<Write> writes;
    size_t largest = 0;
    int64_t end = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, log) != nullptr) {
        Write w;
        if (Parse(std::string(line), w)) {
            largest = std::max(largest, w.Bytes());
            end = std::max(end, w.offset + static_cast<int64_t>(w.Bytes()));
            writes.push_back(std::move(w));
        }
    }
    std::fclose(log);
    std::vector<uint8_t> bytes(largest, 0x5A);
    const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    if (reserve && fallocate(fd, 0, 0, end) != 0) {
        std::perror("fallocate");
        return 1;
    }
    std::unique_ptr<imageio::PageCachePrefill> ahead;
    if (prefill) {
        ahead = std::make_unique<imageio::PageCachePrefill>(fd, end);
    }
    std::vector<iovec> pieces;
    for (const Write& w : writes) {
        pieces.clear();
        size_t from = 0;
        for (size_t p : w.pieces) {
            pieces.push_back({bytes.data() + from, p});
            from += p;
        }
        const ssize_t done = pieces.size() == 1 ? pwrite(fd, bytes.data(), w.pieces[0], w.offset)
                                                : pwritev(fd, pieces.data(), static_cast<int>(pieces.size()), w.offset);
        if (done != static_cast<ssize_t>(w.Bytes())) {
            std::perror("pwrite");
            return 1;
        }
    }
    ahead.reset();
    close(fd);
    std::printf("%zu writes\n", writes.size());
    return 0;
}
