// The documents the program hands the in-process host: images on disk that
// an open writes cell by cell, and images that a save reads cell by cell.
// Neither holds the whole image in memory. What each image format does is
// beside its format (PamDocuments, PngDocuments); this is what they share.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/ExitCodes.h"
#include "imageio/RecordText.h"
#include "hostlib/Document.h"
#include "protocol/HostErrors.h"

namespace cli {

// Memory for the program's own image rows by default, beyond the plug-in's
// buffer: bands of at most 16 MiB (two being filled, and a third while one is
// on its way to the file), each of which holds a whole grid row of cells of
// the usual sizes (the worked example's 256 rows of 8570 pixels take 8.8 MB),
// so that cells go to the file in a few large writes. A grid row taller than
// a band still works, a row at a time; more memory does not make the usual
// clips faster.
constexpr int64_t kDefaultImageMemory = int64_t{32} << 20;

// The same layout for one row of the rectangle, as a document of one row.
transferbuffer::TransferLayout OneRow(const transferbuffer::TransferLayout& layout);

// An image file needs at least one pixel; anything else the plug-in described
// is reported rather than written.
bool AcceptSize(int32_t columns, int32_t rows, std::string& error);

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

// What the program's documents share: the image's size, and the failure of
// a transfer, which the host sees only as a result code.
class ImageDocument : public hostlib::Document {
public:
    int32_t Columns() const override { return columns_; }
    int32_t Rows() const override { return rows_; }
    const std::string& Error() const { return error_; }
    int ErrorExit() const { return errorExit_; }

protected:
    void Fail(const std::exception& e)
    {
        const Failure failure = FailureOf(e);
        error_ = failure.what();
        errorExit_ = failure.ExitCode();
    }

    // Runs one transfer on a rectangle inside the image; what it throws
    // becomes the document's error.
    template <typename Transfer>
    int16_t Guarded(const transferbuffer::TransferLayout& layout, Transfer&& transfer)
    {
        if (!transferbuffer::RectInside(layout.rect, columns_, rows_)) {
            return hostlib::kHostErrorParameter;
        }
        try {
            return transfer();
        } catch (const std::exception& e) {
            // The program's own file failed: the plug-in passes the I/O
            // error back, and Error() says what happened.
            Fail(e);
            return cadrelune::kFileErrorIo;
        }
    }

    int32_t columns_ = 0;
    int32_t rows_ = 0;
    std::string error_;
    int errorExit_ = kExitFile;
};

// The image an open writes. Describe is called once read start has described
// the document; Finish once the transfer is over.
class OpenTarget : public ImageDocument {
public:
    // Gives the record the plug-in left with the document, at Describe time.
    std::function<imageio::RecordBytes()> documentRecord;

    bool Describe(int32_t columns, int32_t rows) final
    {
        if (!AcceptSize(columns, rows, error_)) {
            return false;
        }
        columns_ = columns;
        rows_ = rows;
        try {
            Start();
        } catch (const std::exception& e) {
            Fail(e);
            return false;
        }
        return true;
    }
    int16_t Store(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) final
    {
        return Guarded(layout, [&] { return StorePixels(layout, buffer); });
    }
    int16_t Fetch(const transferbuffer::TransferLayout&, uint8_t*) override { return hostlib::kHostErrorParameter; }

    // Completes the file; pitch is what the plug-in sent, if anything.
    virtual void Finish(const std::optional<std::array<int32_t, 2>>& pitch) = 0;

protected:
    // Makes the file ready for the image's columns_ x rows_ pixels.
    virtual void Start() = 0;
    virtual int16_t StorePixels(const transferbuffer::TransferLayout& layout, const uint8_t* buffer) = 0;
};

// The image a save reads. Its description is the image's: RGB with three or
// four 8-bit channels.
class SaveSource : public ImageDocument {
public:
    bool Describe(int32_t, int32_t) override { return false; }
    int16_t Store(const transferbuffer::TransferLayout&, const uint8_t*) override
    {
        return hostlib::kHostErrorParameter;
    }
    int16_t Fetch(const transferbuffer::TransferLayout& layout, uint8_t* buffer) final
    {
        const int16_t result = Guarded(layout, [&] { return FetchPixels(layout, buffer); });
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

    std::optional<imageio::RecordBytes> record; // carried by the image, if it survived
    std::string recordDamage;          // why the record's text, though there, cannot be used
    bool alphaFilled = false;          // the image has no alpha; the host gives every pixel 255
    std::string form;                  // what the image is, for messages

protected:
    virtual int16_t FetchPixels(const transferbuffer::TransferLayout& layout, uint8_t* buffer) = 0;
};

} // namespace cli
