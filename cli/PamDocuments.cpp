#include "cli/PamDocuments.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/ExitCodes.h"
#include "imageio/FileError.h"
#include "imageio/PamImage.h"
#include "imageio/FileIo.h"

namespace cli {

namespace {

void ReadAt(int fd, uint8_t* data, size_t count, off_t offset, const std::string& path)
{
    const int64_t got = imageio::ReadFullyAt(fd, data, count, offset);
    if (got < 0) {
        throw Failure(kExitFile, "cannot read " + path + ": " + std::strerror(errno));
    }
    if (static_cast<size_t>(got) < count) {
        throw Failure(kExitFile, "cannot read " + path + ": the file ends early");
    }
}

// The file's blocks taken at once: a disk too full for the image fails here,
// before the transfer, and the writes find their blocks reserved instead of
// reserving them page by page as rows arrive. File systems without
// preallocation write as usual. (Leaving the blocks to the writes where the
// disk has room was measured, in turns with this, on the tall cells' row
// writes and on whole bands: it was slower on both.) Answers whether the
// blocks are reserved.
bool Preallocate(const OutputFile& output, off_t size)
{
    if (fallocate(output.Fd(), 0, 0, size) == 0) {
        return true;
    }
    if (!imageio::IsDiskFull(errno)) {
        return false;
    }
    throw Failure(kExitFile, output.WriteFailure(errno, " (the image needs " + std::to_string(size) + " bytes)"));
}

} // namespace

// --- PAM, written in place ---------------------------------------------------

void PamTarget::Start()
{
    header_ = imageio::PamHeaderText(columns_, rows_, documentRecord());
    output_.WriteAt(header_.data(), header_.size(), 0);
    raster_ = std::make_unique<imageio::BandedRaster>(output_.Fd(), output_.Target(),
                                                      static_cast<int64_t>(header_.size()), columns_, rows_,
                                                      memoryBytes_, imageio::BandedRaster::Contents::fresh);
    complete_ = CompleteRows(columns_, rows_);
    fileBytes_ = static_cast<int64_t>(header_.size()) + int64_t{columns_} * rows_ * 4;
    reserved_ = Preallocate(output_, static_cast<off_t>(fileBytes_));
}

// Complete rows more than three bands above the first incomplete one (two
// being filled, one on its way to the file) are in the file when transfers
// come in row order, as an open's do; in any other order this only starts
// fewer writes early.
void PamTarget::WritebackCompleteRows()
{
    const int32_t written = complete_.Count() - 3 * raster_->BandRows();
    if (written > 0) {
        output_.WritebackThrough(static_cast<int64_t>(header_.size()) + int64_t{written} * columns_ * 4);
    }
}

int16_t PamTarget::StorePixels(const transferbuffer::TransferLayout& layout, const uint8_t* buffer)
{
    // Cells taller than a band go to the file a row at a time, all over it:
    // the page cache is filled ahead of them from the first. (Whole bands,
    // written in order, get their pages faster by themselves: with the
    // prefill, the worked example's open took twice as long.)
    if (reserved_ && !prefill_ && layout.Rows() > raster_->BandRows()) {
        prefill_ = std::make_unique<imageio::PageCachePrefill>(output_.Fd(), fileBytes_);
    }
    raster_->Store(layout, buffer);
    complete_.Add(layout.rect);
    WritebackCompleteRows();
    return 0;
}

void PamTarget::Finish(const std::optional<std::array<int32_t, 2>>& pitch)
{
    if (prefill_) {
        prefill_->Stop(); // every row has come
    }
    try {
        // Rows the plug-in left incomplete go out as they stand, zero where
        // nothing came; a band write that failed on the raster's writer
        // thread shows here.
        raster_->Flush();
    } catch (const std::exception& e) {
        throw FailureOf(e);
    }
    if (!pitch) {
        return;
    }
    const imageio::PitchSlot slot = imageio::PamPitchSlot(header_);
    const std::string text = imageio::PamPitchText(*pitch, slot.length);
    output_.WriteAt(text.data(), text.size(), static_cast<int64_t>(slot.offset));
}

// --- PAM, read in place -------------------------------------------------------

namespace {

imageio::PamHeader ReadHeader(int fd, const std::string& path)
{
    try {
        return imageio::ReadPamHeader(fd, path);
    } catch (const imageio::FileError& e) {
        throw FailureOf(e);
    }
}

} // namespace

PamSource::PamSource(int fd, const std::string& path, bool fillAlpha, int64_t memoryBytes) : fd_(fd), path_(path)
{
    const imageio::PamHeader header = ReadHeader(fd, path);
    if (header.width > 32767 || header.height > 32767) {
        throw Failure(kExitFile, path + ": a " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                                     " image is larger than the host's 32767 x 32767 documents");
    }
    struct stat st {};
    const off_t needed = static_cast<off_t>(header.headerBytes) + off_t{header.width} * header.height * header.depth;
    if (fstat(fd, &st) != 0 || st.st_size < needed) {
        throw Failure(kExitFile, path + ": truncated PAM image: its header needs " + std::to_string(needed) +
                                     " bytes, the file has " + std::to_string(st.st_size));
    }
    columns_ = header.width;
    rows_ = header.height;
    depth_ = header.depth;
    headerBytes_ = header.headerBytes;
    channelCount = static_cast<int16_t>(depth_ == 4 || fillAlpha ? 4 : 3);
    alphaFilled = depth_ == 3 && fillAlpha;
    record = header.record;
    recordDamage = header.recordDamage;
    form = depth_ == 4 ? "8-bit RGB_ALPHA PAM" : "8-bit RGB PAM (no alpha)";
    if (depth_ == 4) {
        raster_ = std::make_unique<imageio::BandedRaster>(fd, path, headerBytes_, columns_, rows_, memoryBytes,
                                                          imageio::BandedRaster::Contents::existing);
        return;
    }
    row_.resize(static_cast<size_t>(columns_) * 4);
    const int64_t fileRowBytes = int64_t{columns_} * depth_;
    windowCapacity_ = static_cast<int32_t>(std::clamp<int64_t>(memoryBytes / fileRowBytes, 0, rows_));
}

PamSource::~PamSource() = default;

int16_t PamSource::FetchPixels(const transferbuffer::TransferLayout& layout, uint8_t* buffer)
{
    if (raster_) {
        raster_->Fetch(layout, buffer);
        return 0;
    }
    const int32_t columns = layout.Columns();
    const size_t bytes = static_cast<size_t>(columns) * static_cast<size_t>(depth_);
    const int64_t fileRowBytes = int64_t{columns_} * depth_;
    // A transfer that fits the window is served from whole rows read in
    // one go, which the next cells of the same grid row share; a taller
    // one reads just its own pixels, row by row.
    const bool windowed = layout.Rows() <= windowCapacity_;
    if (windowed && (layout.rect.top < windowFirst_ || layout.rect.bottom > windowFirst_ + windowRows_)) {
        windowFirst_ = layout.rect.top;
        windowRows_ = std::min(windowCapacity_, rows_ - windowFirst_);
        window_.resize(static_cast<size_t>(windowRows_ * fileRowBytes));
        ReadAt(fd_.Get(), window_.data(), window_.size(),
               static_cast<off_t>(headerBytes_) + off_t{windowFirst_} * fileRowBytes, path_);
    }
    for (int32_t r = 0; r < layout.Rows(); ++r) {
        const int32_t row = layout.rect.top + r;
        uint8_t* to = buffer + static_cast<ptrdiff_t>(r) * layout.rowStride;
        if (windowed) {
            std::memcpy(row_.data(),
                        &window_[static_cast<size_t>((row - windowFirst_) * fileRowBytes +
                                                     int64_t{layout.rect.left} * depth_)],
                        bytes);
        } else {
            ReadAt(fd_.Get(), row_.data(), bytes,
                   static_cast<off_t>(headerBytes_) + off_t{row} * fileRowBytes + off_t{layout.rect.left} * depth_,
                   path_);
        }
        // Widened in place from the back: 3 bytes to 4, alpha 255.
        for (int32_t x = columns - 1; x >= 0; --x) {
            row_[static_cast<size_t>(x) * 4 + 3] = 0xFF;
            row_[static_cast<size_t>(x) * 4 + 2] = row_[static_cast<size_t>(x) * 3 + 2];
            row_[static_cast<size_t>(x) * 4 + 1] = row_[static_cast<size_t>(x) * 3 + 1];
            row_[static_cast<size_t>(x) * 4 + 0] = row_[static_cast<size_t>(x) * 3 + 0];
        }
        transferbuffer::CopyToBuffer(OneRow(layout), row_.data(), int64_t{columns} * 4, to);
    }
    return 0;
}

} // namespace cli
