// An arbitrary 36-byte "CDLs" record and document geometry through save check,
// estimate and write, with one host failure injected where the input asks.
//
// Input: bytes 0-35 the record as it stands in memory (native byte order);
// byte 36 flags; bytes 37-40 the document's columns and rows; byte 41 the
// host call to fail, bytes 42-43 at which of its calls; bytes 44-45 the host's
// buffer limit in KiB. Missing bytes count as 0.
//
// The "CDLs" resource is always 36 bytes: the host's resource calls give no
// way to learn a resource's size, and every one the plug-in stores is 36
// bytes long.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzEntry.h"
#include "fuzz/FuzzHost.h"
#include "protocol/FourCC.h"
#include "protocol/Selectors.h"
#include "protocol/HostErrors.h"

namespace {

using fuzzing::Require;

constexpr size_t kRecordBytes = 36;
// Documents beyond this many pixels are left out: the work of a save grows with
// the document, and the fuzzer is after faults, not after slow runs.
constexpr int64_t kMostPixels = int64_t{1} << 20;

enum Flag : uint8_t {
    kFromResource = 1 << 0,   // the host keeps no record; the save takes it from "CDLs"
    kModeMask = 3 << 1,       // 0 RGB 8-bit 4 channels; else one of them changed
    kExplicitGeometry = 1 << 3,
    kFailureKeepsId = 1 << 4, // a failed allocateBuffer still hands out a buffer
};

struct InjectedFault {
    const char* name;
    int64_t answer;
};

// Every call a save makes that can fail; 0 in the input means none.
constexpr InjectedFault kFaults[] = {
    {"testCancel", 1},
    {"newHandle", 0},
    {"countResources", 0},
    {"getResource", 0},
    {"allocateBuffer", cadrelune::kHostErrorNoMemory},
    {"advanceTransfer", -1},
    {"FSWrite", cadrelune::kFileErrorDiskFull},
    {"_lwrite", 0},
    {"InitializePIExpressDialogs", 1},
    {"MemError", -99},
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte(size_t at) const { return at < size_ ? data_[at] : 0; }
    uint16_t Little16(size_t at) const { return static_cast<uint16_t>(Byte(at) | Byte(at + 1) << 8); }
    std::vector<uint8_t> Record() const
    {
        std::vector<uint8_t> record(kRecordBytes, 0);
        std::memcpy(record.data(), data_, size_ < kRecordBytes ? size_ : kRecordBytes);
        return record;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

int16_t Native16(const std::vector<uint8_t>& record, size_t at)
{
    int16_t v;
    std::memcpy(&v, record.data() + at, 2);
    return v;
}

// The size the record's grid gives the document, in the 16-bit arithmetic the
// host's records carry.
void GeometryOf(const std::vector<uint8_t>& record, int32_t& columns, int32_t& rows)
{
    const int32_t width = Native16(record, 12);
    const int32_t blockHeight = int32_t{Native16(record, 14)} + Native16(record, 16);
    const int32_t gap = Native16(record, 20);
    const int32_t gridRows = Native16(record, 22);
    const int32_t gridColumns = Native16(record, 24);
    columns = static_cast<int16_t>(gridColumns * width + (gridColumns - 1) * gap);
    rows = static_cast<int16_t>(blockHeight * gridRows);
}

// A handle whose block is exactly `size` bytes of the heap, so that a read past
// its end is seen.
class ExactHandle {
public:
    ExactHandle(const std::vector<uint8_t>& bytes, size_t size) : block_(std::malloc(size ? size : 1))
    {
        std::memcpy(block_, bytes.data(), size < bytes.size() ? size : bytes.size());
    }
    ~ExactHandle() { std::free(block_); }
    ExactHandle(const ExactHandle&) = delete;
    ExactHandle& operator=(const ExactHandle&) = delete;
    cadrelune::Handle handle() { return &block_; }

private:
    void* block_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Input in(data, size);
    const std::vector<uint8_t> record = in.Record();
    const uint8_t flags = in.Byte(36);

    int32_t columns = 0;
    int32_t rows = 0;
    if ((flags & kExplicitGeometry) != 0) {
        columns = in.Little16(37) & 0x7FFF;
        rows = in.Little16(39) & 0x7FFF;
    } else {
        GeometryOf(record, columns, rows);
    }
    if (columns < 0 || rows < 0 || int64_t{columns} * rows > kMostPixels) {
        return 0;
    }

    fuzzing::SizeOnlyDocument document;
    document.Describe(columns, rows);
    const int16_t mode = static_cast<int16_t>((flags & kModeMask) >> 1);
    document.colourMode = mode == 1 ? 4 : 3;
    document.bitsPerChannel = mode == 2 ? 16 : 8;
    document.channelCount = mode == 3 ? 3 : 4;

    const uint16_t kib = in.Little16(44);
    hostlib::Host host(fuzzing::EntryPoint());
    fuzzing::PrepareHost(host, document, kib == 0 ? (1 << 20) : int32_t{kib} * 1024);
    host.options.allocateFailureKeepsId = (flags & kFailureKeepsId) != 0;

    ExactHandle resource(record, kRecordBytes);
    ExactHandle kept(record, kRecordBytes);
    host.Resources(cadrelune::kTrailerResourceType).push_back(resource.handle());
    host.Block().keptRecord = (flags & kFromResource) != 0 ? nullptr : kept.handle();

    const uint8_t faultIndex = in.Byte(41);
    const InjectedFault* fault = nullptr;
    if (faultIndex != 0 && faultIndex <= std::size(kFaults)) {
        fault = &kFaults[faultIndex - 1];
        host.FailAt(fault->name, 1 + in.Little16(42) % 64, fault->answer);
    }

    fuzzing::DiscardFile file;
    const int16_t result = host.Save(file.fd());
    fuzzing::Trace(host, result);
    fuzzing::FinishAgainIfFinishFailed(host, cadrelune::selectorWriteFinish);
    fuzzing::RequireCleanHost(host);

    if (fault != nullptr && std::strcmp(fault->name, "allocateBuffer") != 0 &&
        std::strcmp(fault->name, "MemError") != 0 && host.Count(fault->name) >= 1 + in.Little16(42) % 64) {
        Require(result != 0, "a save in which a host call failed was reported as a success");
    }
    if (result == 0) {
        // Ten fields and the spare bytes of the trailer, each in one write.
        Require(host.Count("_lwrite") == 11, "a save reported as a success did not write the whole trailer");
    }
    return 0;
}
