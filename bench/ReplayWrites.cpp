// The writes a run made, and nothing else: the pwrite64 calls of an strace
// log of the run (strace -f -e trace=pwrite64 -s 0), made again, in the same
// order, sizes and offsets, into a new file in the same folder. What writing
// such a pattern costs on this machine, for the program's figure to be set
// against.
//
//   bench-replay-writes LOG OUT [--reserve]
//
// --reserve takes the file's blocks with fallocate first, as the open did
// before it left that to the writes where the disk has room.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <algorithm>
#include <vector>

int main(int argc, char** argv)
{
    const bool reserve = argc == 4 && std::strcmp(argv[3], "--reserve") == 0;
    if (argc != 3 && !reserve) {
        std::fprintf(stderr, "usage: bench-replay-writes LOG OUT [--reserve]\n");
        return 2;
    }
    FILE* log = std::fopen(argv[1], "r");
    if (log == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    struct Write {
        size_t count;
        int64_t offset;
    };
    std::vector<Write> writes;
    size_t largest = 0;
    int64_t end = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, log) != nullptr) {
        // PID pwrite64(FD, ""..., COUNT, OFFSET) = N, or the call's first
        // half, "... OFFSET <unfinished ...>", when another thread's call came
        // between (its "<... pwrite64 resumed>" half has no arguments).
        // (-s 0 leaves the data as "", so the first ")" ends the arguments.)
        const char* call = std::strstr(line, "pwrite64(");
        const char* close = call ? std::strchr(call, ')') : nullptr;
        if (close == nullptr && call != nullptr) {
            close = std::strstr(call, " <unfinished");
        }
        if (close == nullptr) {
            continue;
        }
        const std::string args(call, close);
        const size_t lastComma = args.rfind(',');
        const size_t countComma = lastComma == std::string::npos ? std::string::npos : args.rfind(',', lastComma - 1);
        if (countComma == std::string::npos) {
            continue;
        }
        Write w{};
        w.count = std::strtoull(args.c_str() + countComma + 1, nullptr, 10);
        w.offset = std::strtoll(args.c_str() + lastComma + 1, nullptr, 10);
        writes.push_back(w);
        largest = std::max(largest, w.count);
        end = std::max(end, w.offset + static_cast<int64_t>(w.count));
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
    for (const Write& w : writes) {
        if (pwrite(fd, bytes.data(), w.count, w.offset) != static_cast<ssize_t>(w.count)) {
            std::perror("pwrite");
            return 1;
        }
    }
    close(fd);
    std::printf("%zu writes\n", writes.size());
    return 0;
}
