// Arbitrary file bytes opened through selectors 1 to 4 on the test host.
//
// Whatever the bytes, the open must keep to the host contract and free its
// buffer. When it reports success, the document and the transfers must be the
// ones that the trailer in the file's last 36 bytes describes, and every frame
// block must have been in the file.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzHost.h"
#include "fuzz/FuzzEntry.h"

namespace {

using fuzzing::Require;

// Far above what the seed clips need, and small enough that a trailer asking
// for more makes the host refuse quickly.
constexpr int32_t kMostBufferBytes = 1 << 20;

int32_t Big32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]});
}

int16_t Big16(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0] << 8 | p[1])); }

int64_t CeilDivide(int64_t n, int64_t d) { return (n + d - 1) / d; }

// What a successful open of this trailer gives, worked out from the file
// layout alone.
struct Expected {
    int64_t frameCount;
    int64_t blockBytes;
    int64_t gridRows;
    int64_t gridColumns;
    int64_t columns;
    int64_t rows;
};

Expected FromTrailer(const uint8_t* trailer)
{
    Expected e{};
    e.frameCount = Big32(trailer + 4);
    const int64_t width = Big16(trailer + 12);
    const int64_t blockHeight = int64_t{Big16(trailer + 14)} + Big16(trailer + 16);
    Require(blockHeight >= 1 && blockHeight <= 30000 && width >= 1 && e.frameCount >= 1,
            "a trailer outside the format's limits was opened");
    const int64_t capacity = 30000 / blockHeight;
    e.gridColumns = e.frameCount > capacity ? CeilDivide(e.frameCount, capacity) : 1;
    e.gridRows = CeilDivide(e.frameCount, e.gridColumns);
    e.blockBytes = blockHeight * width * 4;
    e.columns = e.gridColumns * width + (e.gridColumns - 1) * 10;
    e.rows = e.gridRows * blockHeight;
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::SizeOnlyDocument document;
    hostlib::Host host(fuzzing::EntryPoint());
    fuzzing::PrepareHost(host, document, kMostBufferBytes);
    fuzzing::MemoryFile file(data, size);

    const int16_t result = host.Open(file.fd());
    fuzzing::Trace(host, result);
    fuzzing::RequireCleanHost(host);
    if (result != 0) {
        return 0;
    }

    Require(size >= 36, "a file shorter than its trailer was opened");
    const Expected e = FromTrailer(data + size - 36);
    Require(e.frameCount * e.blockBytes <= static_cast<int64_t>(size),
            "the open succeeded although frame blocks are missing from the file");
    Require(document.Columns() == e.columns && document.Rows() == e.rows, "the document has the wrong size");
    Require(host.Count("advanceTransfer") == e.gridRows * (2 * e.gridColumns - 1),
            "not every cell and gap band was transferred");
    Require(host.Count("reportProgress") == e.gridRows * e.gridColumns, "progress was not reported once per cell");
    Require(host.Count("FSRead") == e.frameCount, "not every frame block was read once");
    Require(host.pitchSets.size() == 1, "the frame pitch was not sent once");
    return 0;
}
