// Arbitrary image bytes (PNG or PAM) through the save's host side, as
// `cadrelune save` runs it: the image readers, the record scan, the record
// check and then save check, estimate and write on the test host. A PNG is
// also taken as `new --from` takes a picture: its frame source, the record
// check of a clip of its frames, and the frame decoded. Bytes that are
// neither image are read as sheet data for `save --like SHEET.json` (the
// JSON reader's limits, the frames against the record), and the record found
// there is checked as a save checks it.
//
// Whatever the bytes, the readers must refuse them with a Failure or hand the
// plug-in a document that keeps to the host contract; a record the check
// passes must be one the plug-in writes. The first byte picks --fill-alpha
// and the memory for image rows (so that bands, spills and rows read one at a
// time all come up); the image is the whole input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "hostlib/ClipFile.h"
#include "cli/ExitCodes.h"
#include "cli/FrameSources.h"
#include "cli/SheetJson.h"
#include "format/TrailerBytes.h"
#include "cli/PamDocuments.h"
#include "cli/PngDocuments.h"
#include "imageio/FileError.h"
#include "imageio/PamImage.h"
#include "imageio/PngImage.h"
#include "fuzz/FuzzEntry.h"
#include "format/GridCells.h"
#include "fuzz/FuzzHost.h"
#include "protocol/FourCC.h"
#include "protocol/Selectors.h"
#include "hostlib/UnkeptPixels.h"
#include "protocol/HostErrors.h"

namespace {

using fuzzing::Require;

// Documents beyond this many pixels are refused before decoding: the work of
// a save grows with the document, and the fuzzer is after faults.
constexpr int64_t kMostPixels = int64_t{1} << 20;
constexpr int32_t kMostBufferBytes = 1 << 22;

std::unique_ptr<cli::SaveSource> OpenImage(int fd, const std::string& path, bool fillAlpha, int64_t memory)
{
    uint8_t magic[8] = {};
    const ssize_t n = pread(fd, magic, sizeof magic, 0);
    const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
    if (imageio::LooksLikePam(magic, got)) {
        return std::make_unique<cli::PamSource>(dup(fd), path, fillAlpha, memory);
    }
    if (imageio::LooksLikePng(magic, got)) {
        const int copy = dup(fd);
        FILE* stream = copy >= 0 ? fdopen(copy, "rb") : nullptr;
        if (stream == nullptr && copy >= 0) {
            close(copy);
        }
        Require(stream != nullptr, "fdopen failed");
        return std::make_unique<cli::PngSource>(stream, path, fillAlpha, "/tmp", memory, [] { return false; });
    }
    return nullptr;
}

void SaveImage(cli::SaveSource& image)
{
    hostlib::Host host(fuzzing::EntryPoint());
    cadrelune::TrailerRecord record{};
    std::memcpy(&record, image.record->data(), sizeof record);
    const std::string problem = hostlib::SaveRecordProblem(record);
    if (!problem.empty()) {
        return;
    }
    image.SetBandHeight(cadrelune::KeptGrid(record).BlockHeight());
    image.Load();
    hostlib::UnkeptPixelCheck checked(image, host.Block(), image.alphaFilled);
    fuzzing::PrepareHost(host, checked, kMostBufferBytes);
    cadrelune::Handle handle = host.NewHandle(cadrelune::kTrailerBytes);
    std::memcpy(*handle, image.record->data(), cadrelune::kTrailerBytes);
    host.Resources(cadrelune::kTrailerResourceType).push_back(handle);

    fuzzing::DiscardFile output;
    const int16_t result = host.Save(output.fd());
    fuzzing::Trace(host, result);
    fuzzing::RequireCleanHost(host);
    // A record that passed the check is refused by the plug-in only for the
    // image's geometry (the notice), or for a transfer the image could not
    // serve.
    Require(result == 0 || result == cadrelune::resultImageChanged || result == cadrelune::kFileErrorIo,
            "the plug-in refused a record the host's check passed");
    Require(result != cadrelune::kFileErrorIo || !image.Error().empty(),
            "a transfer failed without the image saying why");
}

// As new --from takes the picture: the sizes the frame source reads, the
// record of a clip of such frames checked, then the frame decoded.
void TakeAsFrame(const std::string& path, bool fillAlpha)
{
    std::unique_ptr<cli::FrameSource> frames = cli::PngFrames({path}, fillAlpha);
    cadrelune::TrailerRecord record{};
    Require(cadrelune::NewRecord(1, frames->Width(), frames->Height(), 0, record), "a frame source size past 16 bits");
    if (hostlib::LayoutProblem(record) || hostlib::ExtentProblem(record) ||
        int64_t{frames->Width()} * frames->Height() > kMostPixels) {
        return;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(frames->Width()) * static_cast<size_t>(frames->Height()) * 4);
    Require(frames->Next(rgba.data()), "the one picture gave no frame");
    Require(!frames->Next(rgba.data()), "the one picture gave a second frame");
}

// As save --like SHEET.json reads the bytes: the record found, once the
// frames and meta are checked against it, is checked as the save checks
// the record it will write.
void ReadAsSheet(const std::string& path)
{
    try {
        const imageio::RecordBytes bytes = cli::RecordFromSheetJson(path);
        cadrelune::TrailerRecord record{};
        std::memcpy(&record, bytes.data(), sizeof record);
        hostlib::SaveRecordProblem(record);
    } catch (const cli::Failure&) {
        // Sheet data that does not hold is refused with its reason.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const bool fillAlpha = (data[0] & 1) != 0;
    const int64_t memory = int64_t{1} << (6 + (data[0] >> 1) % 20); // 64 bytes to 32 MiB
    const fuzzing::MemoryFile file(data + 1, size - 1);
    const std::string path = "/proc/self/fd/" + std::to_string(file.fd());
    try {
        std::unique_ptr<cli::SaveSource> image = OpenImage(file.fd(), path, fillAlpha, memory);
        if (!image) {
            ReadAsSheet(path);
            return 0;
        }
        if (imageio::LooksLikePng(data + 1, size - 1)) {
            try {
                TakeAsFrame(path, fillAlpha);
            } catch (const cli::Failure&) {
            } catch (const imageio::FileError&) {
            }
        }
        if (!image->record || int64_t{image->Columns()} * image->Rows() > kMostPixels) {
            return 0;
        }
        SaveImage(*image);
    } catch (const cli::Failure&) {
        // A refusal with its message is what hostile bytes should meet.
    } catch (const imageio::FileError&) {
        // The same, from the image readers themselves.
    }
    return 0;
}
