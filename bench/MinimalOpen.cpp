// The open's I/O and nothing else: one pread per frame into one frame-block
// buffer, then row copies into the document held whole in memory, with the
// gap bands and empty cells filled. The floor under any host's open to memory.
// With OUT.pam, the document is then written as a PAM image.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "ClipGeometry.h"
#include "util/AlignedBytes.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-minimal-open CLIP.cdl [OUT.pam]\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    bench::ClipGeometry g;
    if (fd < 0 || !bench::ReadGeometry(fd, g)) {
        std::fprintf(stderr, "%s: not a clip\n", argv[1]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const size_t rowBytes = static_cast<size_t>(g.RowBytes());
    const size_t imageBytes = rowBytes * static_cast<size_t>(g.Rows());
    void* mem = mmap(nullptr, imageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    auto* image = static_cast<uint8_t*>(mem);
    util::AlignedBytes block; // page-aligned, as the host's transfer buffer
    block.Reserve(static_cast<size_t>(g.BlockBytes()));
    const size_t frameRowBytes = static_cast<size_t>(g.width) * 4;
    for (int32_t cell = 0; cell < g.gridColumns * g.gridRows; ++cell) {
        if (cell < g.frames) {
            if (pread(fd, block.data(), static_cast<size_t>(g.BlockBytes()), static_cast<off_t>(cell) * g.BlockBytes()) !=
                static_cast<ssize_t>(g.BlockBytes())) {
                std::fprintf(stderr, "%s: short read\n", argv[1]);
                return 1;
            }
        } else {
            std::memset(block.data(), 0, static_cast<size_t>(g.BlockBytes()));
        }
        uint8_t* to = image + g.CellOffset(cell);
        // The gap band before a cell of every grid column but the first.
        const size_t gapBytes = g.grid.Cell(cell).left > 0 ? static_cast<size_t>(g.grid.columnGap) * 4 : 0;
        for (int32_t r = 0; r < g.blockRows; ++r) {
            std::memcpy(to + r * rowBytes, block.data() + r * frameRowBytes, frameRowBytes);
            std::memset(to + r * rowBytes - gapBytes, 0xBF, gapBytes);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("minimal open: %d x %d document, %.3f s\n", g.Columns(), g.Rows(), seconds);
    if (argc > 2) {
        FILE* out = std::fopen(argv[2], "wb");
        if (out == nullptr) {
            std::perror(argv[2]);
            return 1;
        }
        std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", g.Columns(),
                     g.Rows());
        if (std::fwrite(image, 1, imageBytes, out) != imageBytes || std::fclose(out) != 0) {
            std::perror(argv[2]);
            return 1;
        }
    }
    return 0;
}
