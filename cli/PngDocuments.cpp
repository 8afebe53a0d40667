#include "cli/PngDocuments.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "cli/ExitCodes.h"
#include "imageio/FileError.h"
#include "protocol/Selectors.h"
#include "imageio/UsableCores.h"

namespace cli {

// --- PNG, encoded in row order ----------------------------------------------

namespace {

// Rows fetched from the bands for the encoder in one go, when they are not
// lent where they lie: fewer bytes than this make pieces too small to lend.
constexpr int32_t kStagingRows = 16;
constexpr int64_t kLeastLentBytes = 256 << 10;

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

PngTarget::~PngTarget() = default;

void PngTarget::Start()
{
    spillFd_ = imageio::MakeSpillFile(spillDirectory_);
    raster_ = std::make_unique<imageio::BandedRaster>(spillFd_.Get(), "a temporary image file in " + spillDirectory_,
                                                      0, columns_, rows_, memoryBytes_,
                                                      imageio::BandedRaster::Contents::fresh);
    complete_ = CompleteRows(columns_, rows_);
    staging_.resize(static_cast<size_t>(columns_) * 4 * kStagingRows);
    imageio::PngWriterOptions options;
    options.level = level_;
    options.piecesInFlight = std::min(kMostPiecesInFlight, kPiecesPerThread * imageio::UsableCores());
    writer_ = std::make_unique<imageio::ParallelPngWriter>(output_.Fd(), output_.Target(), options);
    writer_->Start(columns_, rows_, {{imageio::kRecordKeyword, imageio::RecordToText(documentRecord())}});
    if (writer_->LendsRows()) {
        raster_->SetReuseGuard([this](int32_t end) { writer_->WaitUntilCoded(end); });
    }
}

int16_t PngTarget::StorePixels(const transferbuffer::TransferLayout& layout, const uint8_t* buffer)
{
    // Rows are encoded once all their columns have come; a transfer that comes
    // back to such rows cannot reach the PNG any more, and must not vanish.
    if (layout.rect.top < encodedRows_) {
        error_ = "the plug-in sent rows " + std::to_string(layout.rect.top) + " to " +
                 std::to_string(layout.rect.bottom) + " again after they were written to the PNG";
        return hostlib::kHostErrorParameter;
    }
    raster_->Store(layout, buffer);
    EncodeThrough(complete_.Add(layout.rect));
    // The encoder writes the file from its start, and counts what it wrote.
    output_.WritebackThrough(writer_->BytesWritten());
    return 0;
}

void PngTarget::EncodeThrough(int32_t end)
{
    if (end <= encodedRows_) {
        return;
    }
    const int64_t rowBytes = int64_t{columns_} * 4;
    while (encodedRows_ < end) {
        // The rows of one band at most, lent where they lie when they are enough.
        const int32_t bandEnd = std::min(end, (encodedRows_ / raster_->BandRows() + 1) * raster_->BandRows());
        const int32_t lend = bandEnd - encodedRows_;
        const uint8_t* held = writer_->LendsRows() && (lend * rowBytes >= kLeastLentBytes || bandEnd == rows_)
                                  ? raster_->HeldRows(encodedRows_, lend)
                                  : nullptr;
        if (held != nullptr) {
            writer_->LendRows(held, lend, rowBytes);
            encodedRows_ += lend;
            continue;
        }
        const int32_t count = std::min(kStagingRows, end - encodedRows_);
        transferbuffer::TransferLayout rows{};
        rows.rect = {static_cast<int16_t>(encodedRows_), 0, static_cast<int16_t>(encodedRows_ + count),
                     static_cast<int16_t>(columns_)};
        rows.rowStride = static_cast<int32_t>(rowBytes);
        rows.pixelStride = 4;
        rows.channelStride = 1;
        rows.firstChannel = 0;
        rows.lastChannel = 3;
        raster_->Fetch(rows, staging_.data());
        writer_->WriteRows(staging_.data(), count, rowBytes);
        encodedRows_ += count;
    }
    raster_->Forget(encodedRows_);
}

void PngTarget::Finish(const std::optional<std::array<int32_t, 2>>& pitch)
{
    imageio::TextList after;
    if (pitch) {
        after.emplace_back(imageio::kPitchKeyword, imageio::PitchToText(*pitch));
    }
    try {
        // Rows the plug-in left incomplete go out as they stand, zero where nothing came.
        EncodeThrough(rows_);
        writer_->Finish(after);
    } catch (const std::exception& e) {
        throw FailureOf(e);
    }
}

// --- PNG, decoded as the save goes ---------------------------------------------

PngSource::PngSource(FILE* file, const std::string& path, bool fillAlpha, const std::string& spillDirectory,
                     int64_t memoryBytes, const std::function<bool()>& interrupted)
    : file_(file), spillDirectory_(spillDirectory), memoryBytes_(memoryBytes), interruptedAsk_(interrupted)
{
    try {
        reader_ = std::make_unique<imageio::PngReader>(file, path);
        const imageio::PngForm png = reader_->ReadForm();
        columns_ = png.width;
        rows_ = png.height;
        channelCount = static_cast<int16_t>(png.hasAlpha || fillAlpha ? 4 : 3);
        alphaFilled = !png.hasAlpha && fillAlpha;
        form = png.description + " PNG";
        // Editors may move the record after the image data; it is found there
        // without decoding the image, before a pixel is.
        const imageio::RecordChunk found = imageio::ScanRecordChunk(path);
        record = found.record;
        recordDamage = found.damage;
    } catch (const imageio::FileError& e) {
        throw FailureOf(e);
    }
}

void PngSource::Load()
{
    row_.resize(static_cast<size_t>(columns_) * 4);
    if (!reader_->Interlaced()) {
        streaming_ = true;
        // The parallel reader holds a band of rows itself when it can: the
        // cells are copied from its rows, and no row store is needed.
        parallel_ = imageio::ParallelPngReader::Open(fileno(file_.get()), 0, bandHeight_);
        held_ = parallel_ && bandHeight_ > 0 && parallel_->HeldRows() == bandHeight_;
        if (!held_) {
            store_ = std::make_unique<imageio::RowStore>(columns_, rows_, memoryBytes_, spillDirectory_);
        }
        return;
    }
    // An interlaced image is decoded whole at the first transfer: a save
    // that the plug-in refuses (an image of another size than its record's
    // grid) never starts the decoder.
}

bool PngSource::DecodeInterlaced()
{
    store_ = std::make_unique<imageio::RowStore>(columns_, rows_, memoryBytes_, spillDirectory_);
    if (!reader_->ReadInto(*store_, interruptedAsk_)) {
        interrupted_ = true;
        return false;
    }
    decodedRows_ = rows_;
    return true;
}

PngSource::~PngSource() = default;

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

// The cell straight from the parallel reader's rows; false (and the row
// store holds what the reader held, libpng reading on) when a row is not
// there: a piece that failed its check, or a cell past the band.
bool PngSource::FetchHeld(const transferbuffer::TransferLayout& layout, uint8_t* buffer)
{
    heldFrom_ = std::max(heldFrom_, layout.rect.top / bandHeight_ * bandHeight_);
    parallel_->Release(heldFrom_);
    const int32_t columns = layout.Columns();
    for (int32_t r = 0; r < layout.Rows(); ++r) {
        const uint8_t* row = parallel_->Row(layout.rect.top + r);
        if (row == nullptr) {
            LeaveHeld();
            return false;
        }
        const uint8_t* from = row + static_cast<ptrdiff_t>(layout.rect.left) * 4;
        uint8_t* to = buffer + static_cast<ptrdiff_t>(r) * layout.rowStride;
        if (layout.IsPacked()) {
            std::memcpy(to, from, static_cast<size_t>(columns) * 4);
        } else {
            transferbuffer::CopyToBuffer(OneRow(layout), from, int64_t{columns} * 4, to);
        }
    }
    return true;
}

void PngSource::LeaveHeld()
{
    held_ = false;
    store_ = std::make_unique<imageio::RowStore>(columns_, rows_, memoryBytes_, spillDirectory_);
    store_->Slide(heldFrom_);
    int32_t y = heldFrom_;
    for (; y < rows_; ++y) {
        const uint8_t* row = parallel_->Row(y);
        if (row == nullptr) {
            break;
        }
        store_->Put(y, 0, row, columns_);
    }
    parallel_.reset();
    // libpng has read no row yet: it skips those the reader gave.
    for (int32_t skipped = 0; skipped < y; ++skipped) {
        reader_->ReadNextRow(row_.data());
    }
    decodedRows_ = y;
}

int16_t PngSource::FetchPixels(const transferbuffer::TransferLayout& layout, uint8_t* buffer)
{
    if (held_ && FetchHeld(layout, buffer)) {
        return 0;
    }
    if (!streaming_ && store_ == nullptr && !DecodeInterlaced()) {
        return cadrelune::resultCancelled;
    }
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
        transferbuffer::CopyToBuffer(OneRow(layout), row_.data(), int64_t{columns} * 4, to);
    }
    return 0;
}

} // namespace cli
