// Writes a benchmark clip straight from the file layout: frame blocks one after
// another, then the tail of 64 x frameWidth bytes ending with the big-endian
// trailer. The pictures are smooth moving gradients with a little noise, so
// that a PNG of the opened document compresses about as much as video does,
// neither trivially nor not at all.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "format/Grid.h"
#include "format/TrailerBytes.h"
#include "format/TrailerCheck.h"
#include "imageio/FileIo.h"

namespace {

struct Options {
    std::string path;
    int32_t frames = 3000;
    int32_t width = 320;
    int32_t height = 240;
    int32_t separator = 16;
};


// One frame block: picture rows, then separator rows of opaque black.
void FillFrame(const Options& o, int32_t frame, std::vector<uint8_t>& block, uint32_t& noise)
{
    const double t = frame * 0.05;
    std::vector<uint8_t> columnShade(static_cast<size_t>(o.width));
    for (int32_t x = 0; x < o.width; ++x) {
        columnShade[static_cast<size_t>(x)] = static_cast<uint8_t>(127.5 + 127.0 * std::sin(x * 0.031 + t));
    }
    uint8_t* p = block.data();
    for (int32_t y = 0; y < o.height; ++y) {
        const auto rowShade = static_cast<uint8_t>(127.5 + 127.0 * std::cos(y * 0.023 - t * 0.7));
        for (int32_t x = 0; x < o.width; ++x, p += 4) {
            noise = noise * 1664525u + 1013904223u;
            const uint32_t n = noise >> 29; // 0..7
            p[0] = static_cast<uint8_t>(columnShade[static_cast<size_t>(x)] + n);
            p[1] = static_cast<uint8_t>(rowShade + (n >> 1));
            p[2] = static_cast<uint8_t>(((x + frame) ^ (y * 2)) & 0xF0);
            p[3] = 255;
        }
    }
    for (int32_t y = 0; y < o.separator; ++y) {
        for (int32_t x = 0; x < o.width; ++x, p += 4) {
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
        }
    }
}

int Usage()
{
    std::fprintf(stderr, "usage: bench-make-clip OUT.cdl [--frames N] [--width W] [--height H] [--separator S]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](int32_t& v) { return i + 1 < argc && (v = std::atoi(argv[++i]), true); };
        bool ok = true;
        if (a == "--frames") ok = next(o.frames);
        else if (a == "--width") ok = next(o.width);
        else if (a == "--height") ok = next(o.height);
        else if (a == "--separator") ok = next(o.separator);
        else if (!a.empty() && a[0] != '-' && o.path.empty()) o.path = a;
        else ok = false;
        if (!ok) return Usage();
    }
    // The sizes must fit the trailer's 16-bit fields before the format's
    // rules can judge them; a benchmark frame has a picture.
    cadrelune::TrailerRecord record{};
    if (o.path.empty() || o.height < 1 || !cadrelune::NewRecord(o.frames, o.width, o.height, o.separator, record)) {
        return Usage();
    }
    if (const cadrelune::TrailerRule rule = cadrelune::CheckTrailer(record, cadrelune::kHostRules);
        rule != cadrelune::TrailerRule::none) {
        std::fprintf(stderr, "bench-make-clip: no such clip: %s\n", cadrelune::DescribeRule(rule, record).text);
        return Usage();
    }
    // The trailer as a save writes it, grid fields included, so that a clip
    // opened and saved back is byte for byte the clip made here.
    cadrelune::DeriveGrid(record);
    const int64_t blockBytes = cadrelune::ComputeGrid(record).blockBytes;
    const int fd = open(o.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(o.path.c_str());
        return 1;
    }
    std::vector<uint8_t> block(static_cast<size_t>(blockBytes));
    uint32_t noise = 12345;
    for (int32_t k = 0; k < o.frames; ++k) {
        FillFrame(o, k, block, noise);
        if (!imageio::WriteFully(fd, block.data(), block.size())) {
            std::perror(o.path.c_str());
            return 1;
        }
    }
    std::vector<uint8_t> tail(static_cast<size_t>(cadrelune::WrittenTailBytes(record)));
    cadrelune::EncodeTail(record, tail.data());
    if (!imageio::WriteFully(fd, tail.data(), tail.size()) || close(fd) != 0) {
        std::perror(o.path.c_str());
        return 1;
    }
    return 0;
}
