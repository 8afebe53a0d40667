#include "cli/ImageDocuments.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "cli/ExitCodes.h"
#include "cli/PamImage.h"
#include "imageio/FileIo.h"
#include "imageio/UsableCores.h"

namespace cli {

namespace {

// The same layout for one row of the rectangle, as a document of one row.
hostlib::TransferLayout OneRow(const hostlib::TransferLayout& layout)
{
    hostlib::TransferLayout row = layout;
    row.rect = {0, 0, 1, static_cast<int16_t>(layout.Columns())};
    return row;
}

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
// preallocation write as usual.
void Preallocate(const OutputFile& output, off_t size)
{
    if (fallocate(output.Fd(), 0, 0, size) == 0 || !imageio::IsDiskFull(errno)) {
        return;
    }
    throw Failure(kExitFile, output.WriteFailure(errno) + " (the image needs " + std::to_string(size) + " bytes)");
}

} // namespace

namespace {

// An image file needs at least one pixel; anything else the plug-in described
// is reported rather than written.
bool AcceptSize(int32_t columns, int32_t rows, std::string& error)
{
    if (columns >= 1 && rows >= 1) {
        return true;
    }
    error = "the plug-in described a document of " + std::to_string(columns) + " x " + std::to_string(rows) +
            " pixels";
    return false;
}

} // namespace

CompleteRows::CompleteRows(int32_t columns, int32_t rows) : columns_(columns), received_(static_cast<size_t>(rows), 0)
{
}

int32_t CompleteRows::Add(const cadrelune::Rect16& rect)
{
    for (int32_t row = rect.top; row < rect.bottom; ++row) {
        received_[static_cast<size_t>(row)] += int32_t{rect.right} - int32_t{rect.left};
    }
    while (complete_ < static_cast<int32_t>(received_.size()) && received_[static_cast<size_t>(complete_)] >= columns_) {
        ++complete_;
    }
    return complete_;
}

// --- PAM, written in place ---------------------------------------------------

bool PamTarget::Describe(int32_t columns, int32_t rows)
{
    if (!AcceptSize(columns, rows, error_)) {
        return false;
    }
    columns_ = columns;
    rows_ = rows;
    try {
        header_ = PamHeaderText(columns, rows, documentRecord());
        output_.WriteAt(header_.data(), header_.size(), 0);
        raster_ = std::make_unique<imageio::BandedRaster>(output_.Fd(), output_.Target(),
                                                          static_cast<int64_t>(header_.size()), columns, rows,
                                                          memoryBytes_, imageio::BandedRaster::Contents::fresh);
        complete_ = CompleteRows(columns, rows);
        Preallocate(output_, static_cast<off_t>(header_.size()) + off_t{columns} * rows * 4);
    } catch (const std::exception& e) {
        Fail(e);
        return false;
    }
    return true;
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

int16_t PamTarget::Store(const hostlib::TransferLayout& layout, const uint8_t* buffer)
{
    if (!hostlib::RectInside(layout.rect, columns_, rows_)) {
        return hostlib::kHostErrorParameter;
    }
    try {
        raster_->Store(layout, buffer);
        complete_.Add(layout.rect);
        WritebackCompleteRows();
    } catch (const std::exception& e) {
        Fail(e);
        return kDocumentFileError;
    }
    return 0;
}

void PamTarget::Finish(const std::optional<std::array<int32_t, 2>>& pitch)
{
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
    const PitchSlot slot = PamPitchSlot(header_);
    const std::string text = PamPitchText(*pitch, slot.length);
    output_.WriteAt(text.data(), text.size(), static_cast<int64_t>(slot.offset));
}

// --- PNG, encoded in row order ----------------------------------------------

namespace {

// Rows fetched from the bands for the encoder in one go.
constexpr int32_t kStagingRows = 16;

// The encoder's pieces in flight, per thread: enough to keep every core
// busy while the next rows arrive, few enough to keep its memory small; and a
// ceiling, so that the host's memory does not grow with the number of cores.
constexpr int kPiecesPerThread = 2;
constexpr int kMostPiecesInFlight = 20;

} // namespace

PngTarget::PngTarget(OutputFile& output, std::string spillDirectory, int64_t memoryBytes, int level)
    : output_(output), spillDirectory_(std::move(spillDirectory)), memoryBytes_(memoryBytes), level_(level)
{
}

PngTarget::~PngTarget()
{
    raster_.reset();
    if (spillFd_ >= 0) {
        close(spillFd_);
    }
}

bool PngTarget::Describe(int32_t columns, int32_t rows)
{
    if (!AcceptSize(columns, rows, error_)) {
        return false;
    }
    columns_ = columns;
    rows_ = rows;
    try {
        spillFd_ = MakeSpillFile(spillDirectory_);
        raster_ = std::make_unique<imageio::BandedRaster>(spillFd_, "a temporary image file in " + spillDirectory_,
                                                          0, columns, rows, memoryBytes_,
                                                          imageio::BandedRaster::Contents::fresh);
        complete_ = CompleteRows(columns, rows);
        staging_.resize(static_cast<size_t>(columns) * 4 * kStagingRows);
        imageio::PngWriterOptions options;
        options.level = level_;
        options.piecesInFlight = std::min(kMostPiecesInFlight, kPiecesPerThread * imageio::UsableCores());
        writer_ = std::make_unique<imageio::ParallelPngWriter>(output_.Fd(), output_.Target(), options);
        writer_->Start(columns, rows, {{kRecordKeyword, RecordToText(documentRecord())}});
    } catch (const std::exception& e) {
        Fail(e);
        return false;
    }
    return true;
}

int16_t PngTarget::Store(const hostlib::TransferLayout& layout, const uint8_t* buffer)
{
    if (!hostlib::RectInside(layout.rect, columns_, rows_)) {
        return hostlib::kHostErrorParameter;
    }
    // Rows are encoded once all their columns have come; a transfer that comes
    // back to such rows cannot reach the PNG any more, and must not vanish.
    if (layout.rect.top < encodedRows_) {
        error_ = "the plug-in sent rows " + std::to_string(layout.rect.top) + " to " +
                 std::to_string(layout.rect.bottom) + " again after they were written to the PNG";
        return hostlib::kHostErrorParameter;
    }
    try {
        raster_->Store(layout, buffer);
        EncodeThrough(complete_.Add(layout.rect));
        // The encoder writes the file from its start, and counts what it wrote.
        output_.WritebackThrough(writer_->BytesWritten());
    } catch (const std::exception& e) {
        Fail(e);
        return kDocumentFileError;
    }
    return 0;
}

void PngTarget::EncodeThrough(int32_t end)
{
    if (end <= encodedRows_) {
        return;
    }
    while (encodedRows_ < end) {
        const int32_t count = std::min(kStagingRows, end - encodedRows_);
        hostlib::TransferLayout rows{};
        rows.rect = {static_cast<int16_t>(encodedRows_), 0, static_cast<int16_t>(encodedRows_ + count),
                     static_cast<int16_t>(columns_)};
        rows.rowStride = columns_ * 4;
        rows.pixelStride = 4;
        rows.channelStride = 1;
        rows.firstChannel = 0;
        rows.lastChannel = 3;
        raster_->Fetch(rows, staging_.data());
        writer_->WriteRows(staging_.data(), count, int64_t{columns_} * 4);
        encodedRows_ += count;
    }
    raster_->Forget(encodedRows_);
}

void PngTarget::Finish(const std::optional<std::array<int32_t, 2>>& pitch)
{
    TextList after;
    if (pitch) {
        after.emplace_back(kPitchKeyword, PitchToText(*pitch));
    }
    try {
        // Rows the plug-in left incomplete go out as they stand, zero where nothing came.
        EncodeThrough(rows_);
        writer_->Finish(after);
    } catch (const std::exception& e) {
        throw FailureOf(e);
    }
}

// --- PAM, read in place -------------------------------------------------------

PamSource::PamSource(int fd, const std::string& path, bool fillAlpha, int64_t memoryBytes) : fd_(fd), path_(path)
{
    const PamHeader header = ReadPamHeader(fd, path);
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

PamSource::~PamSource()
{
    raster_.reset();
    close(fd_);
}

int16_t PamSource::FetchPixels(const hostlib::TransferLayout& layout, uint8_t* buffer)
{
    if (!hostlib::RectInside(layout.rect, columns_, rows_)) {
        return hostlib::kHostErrorParameter;
    }
    try {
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
            ReadAt(fd_, window_.data(), window_.size(),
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
                ReadAt(fd_, row_.data(), bytes,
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
            hostlib::CopyToBuffer(OneRow(layout), row_.data(), int64_t{columns} * 4, to);
        }
    } catch (const std::exception& e) {
        Fail(e);
        return kDocumentFileError;
    }
    return 0;
}

// --- PNG, decoded as the save goes ---------------------------------------------

PngSource::PngSource(FILE* file, const std::string& path, bool fillAlpha, const std::string& spillDirectory,
                     int64_t memoryBytes, const std::function<bool()>& interrupted)
    : file_(file), spillDirectory_(spillDirectory), memoryBytes_(memoryBytes), interruptedAsk_(interrupted)
{
    reader_ = std::make_unique<PngReader>(file, path);
    const PngForm png = reader_->ReadForm();
    columns_ = png.width;
    rows_ = png.height;
    channelCount = static_cast<int16_t>(png.hasAlpha || fillAlpha ? 4 : 3);
    alphaFilled = !png.hasAlpha && fillAlpha;
    form = png.description + " PNG";
    // Editors may move the record after the image data; it is found there
    // without decoding the image, before a pixel is.
    const RecordChunk found = ScanRecordChunk(path);
    record = found.record;
    recordDamage = found.damage;
}

void PngSource::Load()
{
    store_ = std::make_unique<RowStore>(columns_, rows_, memoryBytes_, spillDirectory_);
    row_.resize(static_cast<size_t>(columns_) * 4);
    if (!reader_->Interlaced()) {
        streaming_ = true;
        parallel_ = imageio::ParallelPngReader::Open(fileno(file_));
        return;
    }
    if (!reader_->ReadInto(*store_, interruptedAsk_)) {
        interrupted_ = true;
        return;
    }
    decodedRows_ = rows_;
}

PngSource::~PngSource()
{
    reader_.reset();
    std::fclose(file_);
}

void PngSource::DecodeThrough(int32_t row)
{
    while (decodedRows_ <= row) {
        const uint8_t* pixels = parallel_ ? parallel_->NextRow() : nullptr;
        if (pixels == nullptr) {
            if (parallel_) {
                // libpng has read no row yet: it skips those already given.
                parallel_.reset();
                for (int32_t skipped = 0; skipped < decodedRows_; ++skipped) {
                    reader_->ReadNextRow(row_.data());
                }
            }
            reader_->ReadNextRow(row_.data());
            pixels = row_.data();
        }
        store_->Put(decodedRows_, 0, pixels, columns_);
        ++decodedRows_;
    }
}

int16_t PngSource::FetchPixels(const hostlib::TransferLayout& layout, uint8_t* buffer)
{
    if (!hostlib::RectInside(layout.rect, columns_, rows_)) {
        return hostlib::kHostErrorParameter;
    }
    try {
        if (streaming_) {
            if (bandHeight_ > 0) {
                store_->Slide(std::min<int32_t>(layout.rect.top / bandHeight_ * bandHeight_, decodedRows_));
            }
            DecodeThrough(layout.rect.bottom - 1);
        }
        const int32_t columns = layout.Columns();
        for (int32_t r = 0; r < layout.Rows(); ++r) {
            uint8_t* to = buffer + static_cast<ptrdiff_t>(r) * layout.rowStride;
            if (layout.IsPacked()) {
                store_->Get(layout.rect.top + r, layout.rect.left, to, columns);
                continue;
            }
            store_->Get(layout.rect.top + r, layout.rect.left, row_.data(), columns);
            hostlib::CopyToBuffer(OneRow(layout), row_.data(), int64_t{columns} * 4, to);
        }
    } catch (const std::exception& e) {
        Fail(e);
        return kDocumentFileError;
    }
    return 0;
}

} // namespace cli
