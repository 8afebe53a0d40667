// The plug-in alone on the in-process host, against minimal programs that do
// the same I/O and nothing else. Both copy the pixels between the transfer
// buffer and one document image held in memory, allocated once and touched
// before timing, so that neither pays for the kernel mapping a fresh image.
//
//   Read/Plugin          read continue (selector 3): one seek and read per frame,
//                        advanceTransfer per cell and gap band
//   Read/Minimal         one pread per frame, row copies, gap and empty cells filled
//   Write/Plugin/...     write continue (selector 15), a full-block buffer or a
//                        16-row one (the host caps allocateBuffer)
//   Write/Minimal/...    row copies into one buffer of the same size, one write
//                        per chunk, the tail
//
// usage: bench-plugin --clip=CLIP.cdl [--out=SCRATCH] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "ClipGeometry.h"
#include "protocol/Selectors.h"
#include "hostlib/Host.h"
#include "util/AlignedBytes.h"

// Times the plug-in and the minimal loops over the same clip and the same in-memory document. main
// reads the clip's geometry and sizes the document before registering anything, and the benchmarks
// rely on both globals. Each benchmark times itself by hand, so that preparing, starting and
// finishing a transfer stay outside the figure. One argument, read through BufferRows, sets the
// buffer size for the write pairs, and SetCounters reports the results alike for both sides.
extern "C" void ENTRYPOINT1(int16_t selector, void* paramBlock, cadrelune::Handle* dataWord, int16_t* resultWord);

namespace {

std::string g_clip;
std::string g_out = "/tmp/cadrelune-bench-write.cdl";

// The document image, shared by every benchmark.
class ImageDocument : public hostlib::Document {
public:
    void Prepare(int32_t columns, int32_t rows)
    {
        columns_ = columns;
        rows_ = rows;
        pixels_.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows) * 4, 0);
    }
    int32_t Columns() const override { return columns_; }
    int32_t Rows() const override { return rows_; }
    bool Describe(int32_t columns, int32_t rows) override { return columns == columns_ && rows == rows_; }
    int16_t Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) override
    {
        transferbuffer::CopyFromBuffer(layout, buffer, pixels_.data(), int64_t{columns_} * 4);
        return 0;
    }
    int16_t Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer) override
    {
        transferbuffer::CopyToBuffer(layout, pixels_.data(), int64_t{columns_} * 4, buffer);
        return 0;
    }
    uint8_t* Data() { return pixels_.data(); }

private:
    int32_t columns_ = 0;
    int32_t rows_ = 0;
    std::vector<uint8_t> pixels_;
};

ImageDocument g_document;
bench::ClipGeometry g_geometry;

// Ends the program when the clip cannot be opened, so callers need no check of the descriptor.
int OpenClip()
{
    const int fd = open(g_clip.c_str(), O_RDONLY);
    if (fd < 0) {
        std::perror(g_clip.c_str());
        std::exit(1);
    }
    return fd;
}

// bytes is the frame data of one iteration, without gap bands, empty cells or the tail. The memory
// figure is the peak of the whole process, in kilobytes on Linux and divided down to megabytes, so
// it never falls from one benchmark to the next and includes the document image.
void SetCounters(benchmark::State& state, int64_t bytes, int64_t pluginBuffer)
{
    state.SetBytesProcessed(bytes * state.iterations());
    state.counters["plugin_buffer_bytes"] = static_cast<double>(pluginBuffer);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Turns off the host's recording, so that it adds no work to the timed calls, and attaches the
// shared document.
hostlib::Host& QuietHost(hostlib::Host& host)
{
    host.options.recordCalls = false;
    host.options.recordTransfers = false;
    host.SetDocument(&g_document);
    return host;
}

void ReadPlugin(benchmark::State& state)
{
    const int fd = OpenClip();
    int64_t peak = 0;
    for (auto _ : state) {
        // A new host for each iteration starts the read without state from the one before. It is
        // built, prepared and started before the clock runs, so only read continue is measured.
        hostlib::Host host(&ENTRYPOINT1);
        QuietHost(host).Block().fileRef = fd;
        if (host.Call(cadrelune::selectorReadPrepare) != 0 || host.Call(cadrelune::selectorReadStart) != 0) {
            state.SkipWithError("read start failed");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const int16_t result = host.Call(cadrelune::selectorReadContinue);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Finish is called even when continue has failed, and the result is looked at afterwards.
        host.Call(cadrelune::selectorReadFinish);
        if (result != 0) {
            state.SkipWithError("read continue failed");
            break;
        }
        peak = host.PeakBufferBytes();
    }
    close(fd);
    SetCounters(state, g_geometry.frames * g_geometry.BlockBytes(), peak);
}

void ReadMinimal(benchmark::State& state)
{
    const int fd = OpenClip();
    const bench::ClipGeometry& g = g_geometry;
    // Page-aligned, like the host's transfer buffers.
    util::AlignedBytes block;
    block.Reserve(static_cast<size_t>(g.BlockBytes()));
    const size_t rowBytes = static_cast<size_t>(g.RowBytes());
    const size_t frameRowBytes = static_cast<size_t>(g.width) * 4;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t cell = 0; cell < g.gridColumns * g.gridRows; ++cell) {
            if (cell < g.frames) {
                if (pread(fd, block.data(), block.size(), static_cast<off_t>(cell) * g.BlockBytes()) !=
                    static_cast<ssize_t>(block.size())) {
                    state.SkipWithError("short read");
                    break;
                }
            } else {
                std::memset(block.data(), 0, block.size());
            }
            uint8_t* to = g_document.Data() + g.CellOffset(cell);
            // The gap band before a cell of every grid column but the first.
            const size_t gapBytes = g.grid.Cell(cell).left > 0 ? static_cast<size_t>(g.grid.columnGap) * 4 : 0;
            for (int32_t r = 0; r < g.blockRows; ++r) {
                std::memcpy(to + r * rowBytes, block.data() + r * frameRowBytes, frameRowBytes);
                std::memset(to + r * rowBytes - gapBytes, 0xBF, gapBytes);
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    close(fd);
    SetCounters(state, g.frames * g.BlockBytes(), g.BlockBytes());
}

int OpenScratch()
{
    const int fd = open(g_out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(g_out.c_str());
        std::exit(1);
    }
    return fd;
}

// state.range(0): rows of the buffer the host grants (0: a whole frame block).
int32_t BufferRows(const benchmark::State& state)
{
    // Never fewer than 16 rows, because WriteMinimal also builds the tail in this buffer. A block
    // of 8 rows still gets 16, and one of 256 rows gets 256.
    return state.range(0) == 0 ? std::max(g_geometry.blockRows, 16) : static_cast<int32_t>(state.range(0));
}

void WritePlugin(benchmark::State& state)
{
    // The kept record comes from an open of the clip by the same host.
    const int clip = OpenClip();
    hostlib::Host host(&ENTRYPOINT1);
    QuietHost(host);
    if (host.Open(clip) != 0 || host.SaveCheck() != 0) {
        state.SkipWithError("open or save check failed");
        return;
    }
    close(clip);
    host.options.maxBufferBytes = static_cast<int32_t>(int64_t{BufferRows(state)} * g_geometry.width * 4);
    const int fd = OpenScratch();
    int64_t peak = 0;
    for (auto _ : state) {
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
            state.SkipWithError("cannot reset the scratch file");
            break;
        }
        host.Block().fileRef = fd;
        host.DescribeDocumentForSave();
        if (host.Call(cadrelune::selectorWritePrepare) != 0 || host.Call(cadrelune::selectorWriteStart) != 0) {
            state.SkipWithError("write start failed");
            break;
        }
        // The save's own buffer, the one live after its start (the open's came
        // and went before).
        peak = host.LiveBufferBytes();
        const auto start = std::chrono::steady_clock::now();
        const int16_t result = host.Call(cadrelune::selectorWriteContinue);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        host.Call(cadrelune::selectorWriteFinish);
        if (result != 0) {
            state.SkipWithError("write continue failed");
            break;
        }
    }
    close(fd);
    SetCounters(state, g_geometry.frames * g_geometry.BlockBytes(), peak);
}

void WriteMinimal(benchmark::State& state)
{
    const bench::ClipGeometry& g = g_geometry;
    const int32_t chunkRows = std::min(BufferRows(state), g.blockRows);
    const size_t frameRowBytes = static_cast<size_t>(g.width) * 4;
    util::AlignedBytes buffer;
    buffer.Reserve(static_cast<size_t>(BufferRows(state)) * frameRowBytes);
    const size_t rowBytes = static_cast<size_t>(g.RowBytes());
    const int fd = OpenScratch();
    for (auto _ : state) {
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
            state.SkipWithError("cannot reset the scratch file");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        bool ok = true;
        for (int32_t k = 0; k < g.frames && ok; ++k) {
            const uint8_t* cell = g_document.Data() + g.CellOffset(k);
            for (int32_t top = 0; top < g.blockRows && ok; top += chunkRows) {
                const int32_t rows = std::min(chunkRows, g.blockRows - top);
                for (int32_t r = 0; r < rows; ++r) {
                    std::memcpy(buffer.data() + r * frameRowBytes, cell + (top + r) * rowBytes, frameRowBytes);
                }
                const size_t bytes = static_cast<size_t>(rows) * frameRowBytes;
                ok = write(fd, buffer.data(), bytes) == static_cast<ssize_t>(bytes);
            }
        }
        const size_t tail = static_cast<size_t>(g.width) * 64;
        std::memset(buffer.data(), 0, tail);
        ok = ok && write(fd, buffer.data(), tail) == static_cast<ssize_t>(tail);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    close(fd);
    SetCounters(state, g.frames * g.BlockBytes(), static_cast<int64_t>(buffer.size()));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    // Starts at 0 so that the program name stays first in rest, where the benchmark library
    // expects it. The two options used here are taken out, and the library gets the others.
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--clip=", 0) == 0) {
            g_clip = a.substr(7);
        } else if (a.rfind("--out=", 0) == 0) {
            g_out = a.substr(6);
        } else {
            rest.push_back(argv[i]);
        }
    }
    const int fd = g_clip.empty() ? -1 : open(g_clip.c_str(), O_RDONLY);
    if (fd < 0 || !bench::ReadGeometry(fd, g_geometry)) {
        std::fprintf(stderr, "usage: bench-plugin --clip=CLIP.cdl [--out=SCRATCH] [benchmark flags]\n");
        return 2;
    }
    close(fd);
    g_document.Prepare(g_geometry.Columns(), g_geometry.Rows());

    // With repetitions, the best run counts, as for the other figures of the benchmark.
    const auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    // Manual time makes the library use the durations set by the benchmarks. rows becomes
    // state.range(0), which the two read benchmarks ignore.
    const auto add = [&](const std::string& name, void (*run)(benchmark::State&), int64_t rows) {
        benchmark::RegisterBenchmark(name.c_str(), run)
            ->Arg(rows)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("min", best);
    };
    add("Read/Plugin", ReadPlugin, 0);
    add("Read/Minimal", ReadMinimal, 0);
    for (const int rows : {0, 16}) {
        const std::string name = rows == 0 ? "FullBlock" : "16Rows";
        add("Write/Plugin/" + name, WritePlugin, rows);
        add("Write/Minimal/" + name, WriteMinimal, rows);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removes the scratch path whichever benchmarks ran, so --out must not name a file worth
    // keeping.
    unlink(g_out.c_str());
    return 0;
}
