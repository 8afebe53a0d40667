#include "cli/ImageDocuments.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/ExitCodes.h"
#include "cli/PamImage.h"

namespace cli {

namespace {

bool IsPacked(const hostlib::TransferLayout& layout)
{
    return layout.pixelStride == 4 && layout.channelStride == 1 && layout.firstChannel == 0 &&
           layout.lastChannel == 3;
}

// The same layout for one row of the rectangle, as a document of one row.
hostlib::TransferLayout OneRow(const hostlib::TransferLayout& layout)
{
    hostlib::TransferLayout row = layout;
    row.rect = {0, 0, 1, static_cast<int16_t>(layout.Columns())};
    return row;
}

void WriteAt(int fd, const uint8_t* data, size_t count, off_t offset, const std::string& path)
{
    while (count > 0) {
        const ssize_t n = pwrite(fd, data, count, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw Failure(kExitFile, "cannot write " + path + ": " + std::strerror(errno));
        }
        data += n;
        count -= static_cast<size_t>(n);
        offset += n;
    }
}

void ReadAt(int fd, uint8_t* data, size_t count, off_t offset, const std::string& path)
{
    while (count > 0) {
        const ssize_t n = pread(fd, data, count, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw Failure(kExitFile, "cannot read " + path + ": " +
                                         (n == 0 ? std::string("the file ends early") : std::strerror(errno)));
        }
        data += n;
        count -= static_cast<size_t>(n);
        offset += n;
    }
}

} // namespace

// --- PAM, written in runs of rows -----------------------------------------------

bool PamTarget::Describe(int32_t columns, int32_t rows)
{
    if (columns < 1 || rows < 1) {
        error_ = "the plug-in described a document of " + std::to_string(columns) + " x " + std::to_string(rows) +
                 " pixels";
        return false;
    }
    columns_ = columns;
    rows_ = rows;
    try {
        header_ = PamHeaderText(columns, rows, documentRecord());
        WriteAt(fd_, reinterpret_cast<const uint8_t*>(header_.data()), header_.size(), 0, path_);
        // Every pixel not delivered reads as zero.
        const off_t size = static_cast<off_t>(header_.size()) + off_t{columns} * rows * 4;
        if (ftruncate(fd_, size) != 0) {
            throw Failure(kExitFile, "cannot make " + path_ + " " + std::to_string(size) + " bytes long: " +
                                         std::strerror(errno));
        }
        // Rows past the window go straight to their place in the file.
        store_ = std::make_unique<RowStore>(columns, rows, memoryBytes_, fd_, static_cast<int64_t>(header_.size()));
        columnsDone_.assign(static_cast<size_t>(rows), 0);
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
    return true;
}

int16_t PamTarget::Store(const hostlib::TransferLayout& layout, const uint8_t* buffer)
{
    if (!hostlib::RectInside(layout.rect, columns_, rows_)) {
        return hostlib::kHostErrorParameter;
    }
    try {
        const int32_t columns = layout.Columns();
        std::vector<uint8_t> gathered;
        for (int32_t r = 0; r < layout.Rows(); ++r) {
            const uint8_t* from = buffer + static_cast<ptrdiff_t>(r) * layout.rowStride;
            if (!IsPacked(layout)) {
                gathered.resize(static_cast<size_t>(columns) * 4);
                hostlib::CopyFromBuffer(OneRow(layout), from, gathered.data(), int64_t{columns} * 4);
                from = gathered.data();
            }
            const int32_t row = layout.rect.top + r;
            store_->Put(row, layout.rect.left, from, columns);
            columnsDone_[static_cast<size_t>(row)] += columns;
        }
        WriteCompleteRows();
    } catch (const std::exception& e) {
        error_ = e.what();
        return kDocumentFileError;
    }
    return 0;
}

// Rows held in memory that lie next to each other in the window go out in
// one write; rows that went to the file are there already.
void PamTarget::WriteRun(int32_t first, int32_t end)
{
    const int64_t rowBytes = store_->RowBytes();
    int32_t row = first;
    while (row < end) {
        const uint8_t* start = store_->MemoryRow(row);
        if (start == nullptr) {
            ++row;
            continue;
        }
        int32_t next = row + 1;
        while (next < end && store_->MemoryRow(next) == start + (next - row) * rowBytes) {
            ++next;
        }
        WriteAt(fd_, start, static_cast<size_t>((next - row) * rowBytes),
                static_cast<off_t>(header_.size()) + off_t{row} * rowBytes, path_);
        row = next;
    }
}

void PamTarget::WriteCompleteRows()
{
    int32_t end = writtenRows_;
    while (end < rows_ && columnsDone_[static_cast<size_t>(end)] >= columns_) {
        ++end;
    }
    if (end == writtenRows_) {
        return;
    }
    WriteRun(writtenRows_, end);
    writtenRows_ = end;
    store_->Slide(end);
}

void PamTarget::Finish(const std::optional<std::array<int32_t, 2>>& pitch)
{
    // Rows the plug-in left incomplete go out as they stand; rows it never
    // touched are zero in the file already.
    WriteRun(writtenRows_, std::min(rows_, writtenRows_ + store_->WindowRows()));
    writtenRows_ = rows_;
    if (!pitch) {
        return;
    }
    const PitchSlot slot = PamPitchSlot(header_);
    const std::string text = PamPitchText(*pitch, slot.length);
    WriteAt(fd_, reinterpret_cast<const uint8_t*>(text.data()), text.size(), static_cast<off_t>(slot.offset), path_);
}

// --- PNG, encoded in row order ----------------------------------------------

bool PngTarget::Describe(int32_t columns, int32_t rows)
{
    if (columns < 1 || rows < 1) {
        error_ = "the plug-in described a document of " + std::to_string(columns) + " x " + std::to_string(rows) +
                 " pixels";
        return false;
    }
    columns_ = columns;
    rows_ = rows;
    try {
        store_ = std::make_unique<RowStore>(columns, rows, memoryBytes_, spillDirectory_);
        columnsDone_.assign(static_cast<size_t>(rows), 0);
        row_.assign(static_cast<size_t>(columns) * 4, 0);
        writer_ = std::make_unique<PngWriter>(file_, path_);
        writer_->Start(columns, rows, {{kRecordKeyword, RecordToText(documentRecord())}});
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
    return true;
}

int16_t PngTarget::Store(const hostlib::TransferLayout& layout, const uint8_t* buffer)
{
    if (!hostlib::RectInside(layout.rect, columns_, rows_)) {
        return hostlib::kHostErrorParameter;
    }
    try {
        const int32_t columns = layout.Columns();
        std::vector<uint8_t> gathered;
        for (int32_t r = 0; r < layout.Rows(); ++r) {
            const uint8_t* from = buffer + static_cast<ptrdiff_t>(r) * layout.rowStride;
            if (!IsPacked(layout)) {
                gathered.resize(static_cast<size_t>(columns) * 4);
                hostlib::CopyFromBuffer(OneRow(layout), from, gathered.data(), int64_t{columns} * 4);
                from = gathered.data();
            }
            const int32_t row = layout.rect.top + r;
            store_->Put(row, layout.rect.left, from, columns);
            columnsDone_[static_cast<size_t>(row)] += columns;
        }
        EncodeCompleteRows();
    } catch (const std::exception& e) {
        error_ = e.what();
        return kDocumentFileError;
    }
    return 0;
}

void PngTarget::EncodeCompleteRows()
{
    while (encodedRows_ < rows_ && columnsDone_[static_cast<size_t>(encodedRows_)] >= columns_) {
        store_->Get(encodedRows_, 0, row_.data(), columns_);
        writer_->WriteRow(row_.data());
        ++encodedRows_;
        store_->Slide(encodedRows_);
    }
}

void PngTarget::Finish(const std::optional<std::array<int32_t, 2>>& pitch)
{
    // Rows the plug-in left incomplete go out as they stand, zero where nothing came.
    while (encodedRows_ < rows_) {
        store_->Get(encodedRows_, 0, row_.data(), columns_);
        writer_->WriteRow(row_.data());
        ++encodedRows_;
        store_->Slide(encodedRows_);
    }
    TextList after;
    if (pitch) {
        after.emplace_back(kPitchKeyword, PitchToText(*pitch));
    }
    writer_->Finish(after);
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
    record = header.record;
    recordDamaged = header.recordDamaged;
    form = depth_ == 4 ? "8-bit RGB_ALPHA PAM" : "8-bit RGB PAM (no alpha)";
    row_.resize(static_cast<size_t>(columns_) * 4);
    const int64_t fileRowBytes = int64_t{columns_} * depth_;
    windowCapacity_ = static_cast<int32_t>(std::clamp<int64_t>(memoryBytes / fileRowBytes, 0, rows_));
}

PamSource::~PamSource() { close(fd_); }

int16_t PamSource::Fetch(const hostlib::TransferLayout& layout, uint8_t* buffer)
{
    if (!hostlib::RectInside(layout.rect, columns_, rows_)) {
        return hostlib::kHostErrorParameter;
    }
    try {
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
            const bool direct = IsPacked(layout) && depth_ == 4;
            uint8_t* into = direct ? to : row_.data();
            if (windowed) {
                std::memcpy(into,
                            &window_[static_cast<size_t>((row - windowFirst_) * fileRowBytes +
                                                         int64_t{layout.rect.left} * depth_)],
                            bytes);
            } else {
                ReadAt(fd_, into, bytes,
                       static_cast<off_t>(headerBytes_) + off_t{row} * fileRowBytes + off_t{layout.rect.left} * depth_,
                       path_);
            }
            if (direct) {
                continue;
            }
            if (depth_ == 3) { // widen in place from the back: 3 bytes to 4, alpha 255
                for (int32_t x = columns - 1; x >= 0; --x) {
                    row_[static_cast<size_t>(x) * 4 + 3] = 0xFF;
                    row_[static_cast<size_t>(x) * 4 + 2] = row_[static_cast<size_t>(x) * 3 + 2];
                    row_[static_cast<size_t>(x) * 4 + 1] = row_[static_cast<size_t>(x) * 3 + 1];
                    row_[static_cast<size_t>(x) * 4 + 0] = row_[static_cast<size_t>(x) * 3 + 0];
                }
            }
            hostlib::CopyToBuffer(OneRow(layout), row_.data(), int64_t{columns} * 4, to);
        }
    } catch (const std::exception& e) {
        error_ = e.what();
        return kDocumentFileError;
    }
    return 0;
}

// --- PNG, decoded as the save goes ---------------------------------------------

PngSource::PngSource(FILE* file, const std::string& path, bool fillAlpha, const std::string& spillDirectory,
                     int64_t memoryBytes, const std::function<bool()>& interrupted)
    : file_(file)
{
    reader_ = std::make_unique<PngReader>(file, path);
    const PngForm png = reader_->ReadForm();
    columns_ = png.width;
    rows_ = png.height;
    channelCount = static_cast<int16_t>(png.hasAlpha || fillAlpha ? 4 : 3);
    form = png.description + " PNG";
    store_ = std::make_unique<RowStore>(columns_, rows_, memoryBytes, spillDirectory);
    row_.resize(static_cast<size_t>(columns_) * 4);

    TextList texts = reader_->Texts();
    if (reader_->Interlaced()) {
        if (!reader_->ReadInto(*store_, interrupted)) {
            interrupted_ = true;
            return;
        }
        texts = reader_->Texts();
        decodedRows_ = rows_;
    } else {
        // Editors may move the texts after the image data; find them there
        // without decoding the image.
        streaming_ = true;
        const TextList all = ScanTextChunks(path);
        texts.insert(texts.end(), all.begin(), all.end());
    }
    for (const auto& [key, text] : texts) {
        if (key == kRecordKeyword) {
            record = RecordFromText(text);
            recordDamaged = !record;
            if (record) {
                break;
            }
        }
    }
}

PngSource::~PngSource()
{
    reader_.reset();
    std::fclose(file_);
}

void PngSource::DecodeThrough(int32_t row)
{
    while (decodedRows_ <= row) {
        reader_->ReadNextRow(row_.data());
        store_->Put(decodedRows_, 0, row_.data(), columns_);
        ++decodedRows_;
    }
}

int16_t PngSource::Fetch(const hostlib::TransferLayout& layout, uint8_t* buffer)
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
            if (IsPacked(layout)) {
                store_->Get(layout.rect.top + r, layout.rect.left, to, columns);
                continue;
            }
            store_->Get(layout.rect.top + r, layout.rect.left, row_.data(), columns);
            hostlib::CopyToBuffer(OneRow(layout), row_.data(), int64_t{columns} * 4, to);
        }
    } catch (const std::exception& e) {
        error_ = e.what();
        return kDocumentFileError;
    }
    return 0;
}

} // namespace cli
