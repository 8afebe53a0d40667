// The documents the program hands the in-process host: images on disk that
// an open writes cell by cell, and images that a save reads cell by cell.
// Neither holds the whole image in memory.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/ExitCodes.h"
#include "cli/PngImage.h"
#include "cli/RecordText.h"
#include "cli/OutputFile.h"
#include "cli/RowStore.h"
#include "hostlib/Document.h"
#include "imageio/BandedRaster.h"
#include "imageio/ParallelPngReader.h"
#include "imageio/ParallelPngWriter.h"

namespace cli {

// Memory for the program's own image rows by default, beyond the plug-in's
// buffer: bands of at most 16 MiB (two being filled, and a third while one is
// on its way to the file), each of which holds a whole grid row of cells of
// the usual sizes (the worked example's 256 rows of 8570 pixels take 8.8 MB),
// so that cells go to the file in a few large writes. A grid row taller than
// a band still works, a row at a time; more memory does not make the usual
// clips faster.
constexpr int64_t kDefaultImageMemory = int64_t{32} << 20;

// A host error for failures of the program's own files inside a transfer:
// the plug-in passes it back, and the document's Error() says what happened.
constexpr int16_t kDocumentFileError = -36;

// How many rows from the top of an image have all their pixels, for a target
// that passes on only whole rows: transfers come in any order and size, and
// each counts its columns in every row it covers.
class CompleteRows {
public:
    CompleteRows() = default;
    CompleteRows(int32_t columns, int32_t rows);
    // Counts the rectangle's pixels; answers the rows complete from the top.
    int32_t Add(const cadrelune::Rect16& rect);
    int32_t Count() const { return complete_; }

private:
    int32_t columns_ = 0;
    std::vector<int32_t> received_; // pixels per row
    int32_t complete_ = 0;
};

// The image an open writes. Describe is called once read start has described
// the document; Finish once the transfer is over.
class OpenTarget : public hostlib::Document {
public:
    // Gives the record the plug-in left with the document, at Describe time.
    std::function<RecordBytes()> documentRecord;

    int32_t Columns() const override { return columns_; }
    int32_t Rows() const override { return rows_; }
    int16_t Fetch(const hostlib::TransferLayout&, uint8_t*) override { return hostlib::kHostErrorParameter; }

    // Completes the file; pitch is what the plug-in sent, if anything.
    virtual void Finish(const std::optional<std::array<int32_t, 2>>& pitch) = 0;
    const std::string& Error() const { return error_; }
    int ErrorExit() const { return errorExit_; }

protected:
    void Fail(const std::exception& e)
    {
        const Failure failure = FailureOf(e);
        error_ = failure.what();
        errorExit_ = failure.ExitCode();
    }

    int32_t columns_ = 0;
    int32_t rows_ = 0;
    std::string error_;
    int errorExit_ = kExitFile;
};

// PAM: every transfer lands in place in the file, through two bands of whole
// rows held in memory, so that cells and gap bands go out as a few large
// writes; rows may come in any order.
class PamTarget : public OpenTarget {
public:
    PamTarget(OutputFile& output, int64_t memoryBytes) : output_(output), memoryBytes_(memoryBytes) {}
    bool Describe(int32_t columns, int32_t rows) override;
    int16_t Store(const hostlib::TransferLayout& layout, const uint8_t* buffer) override;
    void Finish(const std::optional<std::array<int32_t, 2>>& pitch) override;

private:
    void WritebackCompleteRows();

    OutputFile& output_;
    int64_t memoryBytes_;
    std::string header_;
    std::unique_ptr<imageio::BandedRaster> raster_;
    CompleteRows complete_;
};

// PNG: rows must go out in order. Transfers land in two bands of whole rows
// (over an unlinked temporary file, written only when a band is too large or
// rows come out of order); each row goes to the parallel encoder once every
// pixel of it and of the rows above has come, and its band is then dropped
// unwritten.
class PngTarget : public OpenTarget {
public:
    // level: imageio::kPngLevelFast or a zlib level.
    PngTarget(OutputFile& output, std::string spillDirectory, int64_t memoryBytes,
              int level = imageio::kPngLevelFast);
    ~PngTarget() override;
    PngTarget(const PngTarget&) = delete;
    PngTarget& operator=(const PngTarget&) = delete;
    bool Describe(int32_t columns, int32_t rows) override;
    int16_t Store(const hostlib::TransferLayout& layout, const uint8_t* buffer) override;
    void Finish(const std::optional<std::array<int32_t, 2>>& pitch) override;

private:
    void EncodeThrough(int32_t end);

    OutputFile& output_;
    std::string spillDirectory_;
    int64_t memoryBytes_;
    int level_;
    int spillFd_ = -1;
    std::unique_ptr<imageio::ParallelPngWriter> writer_;
    std::unique_ptr<imageio::BandedRaster> raster_;
    CompleteRows complete_;
    std::vector<uint8_t> staging_;     // rows on their way from the bands to the encoder
    int32_t encodedRows_ = 0;
};

// The image a save reads. Its description is the image's: RGB with three or
// four 8-bit channels.
class SaveSource : public hostlib::Document {
public:
    int32_t Columns() const override { return columns_; }
    int32_t Rows() const override { return rows_; }
    bool Describe(int32_t, int32_t) override { return false; }
    int16_t Store(const hostlib::TransferLayout&, const uint8_t*) override { return hostlib::kHostErrorParameter; }
    int16_t Fetch(const hostlib::TransferLayout& layout, uint8_t* buffer) final
    {
        const int16_t result = FetchPixels(layout, buffer);
        if (result == 0 && afterFetch) {
            afterFetch();
        }
        return result;
    }

    // Called after every transfer the image served (the save's output file
    // starts its disk writes there).
    std::function<void()> afterFetch;

    // The rows of one grid row of cells: a save asks for cells in frame order,
    // so rows above the current grid row are never asked for again.
    virtual void SetBandHeight(int32_t) {}
    // Makes the image ready for transfers, once its record has been checked:
    // whatever must be decoded or set aside before the first one happens here.
    virtual void Load() {}

    std::optional<RecordBytes> record; // carried by the image, if it survived
    std::string recordDamage;          // why the record's text, though there, cannot be used
    bool alphaFilled = false;          // the image has no alpha; the host gives every pixel 255
    std::string form;                  // what the image is, for messages
    const std::string& Error() const { return error_; }
    int ErrorExit() const { return errorExit_; }

protected:
    void Fail(const std::exception& e)
    {
        const Failure failure = FailureOf(e);
        error_ = failure.what();
        errorExit_ = failure.ExitCode();
    }

    virtual int16_t FetchPixels(const hostlib::TransferLayout& layout, uint8_t* buffer) = 0;

    int32_t columns_ = 0;
    int32_t rows_ = 0;
    std::string error_;
    int errorExit_ = kExitFile;
};

// A PAM read in place: an RGB_ALPHA one through two bands of whole rows, an
// RGB one (widened to four channels) through a window of whole rows when a
// transfer fits.
class PamSource : public SaveSource {
public:
    PamSource(int fd, const std::string& path, bool fillAlpha, int64_t memoryBytes);
    ~PamSource() override;
    PamSource(const PamSource&) = delete;
    PamSource& operator=(const PamSource&) = delete;

private:
    int16_t FetchPixels(const hostlib::TransferLayout& layout, uint8_t* buffer) override;

    int fd_;
    std::string path_;
    int32_t depth_ = 4;
    int64_t headerBytes_ = 0;
    std::unique_ptr<imageio::BandedRaster> raster_; // RGB_ALPHA
    std::vector<uint8_t> row_;
    std::vector<uint8_t> window_; // rows windowFirst_ to windowFirst_ + windowRows_, as in the file
    int32_t windowCapacity_ = 0;
    int32_t windowFirst_ = 0;
    int32_t windowRows_ = 0;
};

// A PNG decoded row by row as the save asks for its cells, into a row store
// whose window follows the grid row being saved; an interlaced PNG is decoded
// whole by Load, before the save begins (the constructor reads only the
// header and the record). The program's own PNGs are inflated on every core
// (imageio's parallel reader) as long as their pieces hold; libpng reads
// every other PNG, and takes over from the first piece that does not hold.
class PngSource : public SaveSource {
public:
    // Takes over file. Answers through Interrupted() when decoding was stopped.
    PngSource(FILE* file, const std::string& path, bool fillAlpha, const std::string& spillDirectory,
              int64_t memoryBytes, const std::function<bool()>& interrupted);
    ~PngSource() override;
    PngSource(const PngSource&) = delete;
    PngSource& operator=(const PngSource&) = delete;

    void SetBandHeight(int32_t rows) override { bandHeight_ = rows; }
    void Load() override;
    bool Interrupted() const { return interrupted_; }

private:
    int16_t FetchPixels(const hostlib::TransferLayout& layout, uint8_t* buffer) override;
    void DecodeThrough(int32_t row);

    FILE* file_;
    std::string spillDirectory_;
    int64_t memoryBytes_;
    std::function<bool()> interruptedAsk_;
    std::unique_ptr<PngReader> reader_;
    std::unique_ptr<imageio::ParallelPngReader> parallel_;
    std::unique_ptr<RowStore> store_;
    std::vector<uint8_t> row_;
    bool streaming_ = false;
    int32_t decodedRows_ = 0;
    int32_t bandHeight_ = 0;
    bool interrupted_ = false;
};

} // namespace cli
