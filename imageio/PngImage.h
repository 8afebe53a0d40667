// PNG images read through libpng: a reader that turns every form which
// converts to 8-bit RGBA without loss into such rows. (An open writes its PNG
// through imageio's parallel writer.) Texts travel as tEXt chunks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

#include "imageio/RecordText.h"

namespace imageio {

class RowStore;

struct PngForm {
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false; // false: the image is RGB (or grey) only
    std::string description; // e.g. "16-bit grey + alpha, interlaced"
};

class PngReader {
public:
    PngReader(FILE* file, std::string path);
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Reads the header; throws FileError when the image cannot become 8-bit RGBA
    // without loss.
    PngForm ReadForm();
    bool Interlaced() const { return interlaced_; }
    // Decodes the next row, top to bottom, as RGBA (alpha 255 where the image
    // has none). Not for interlaced images.
    void ReadNextRow(uint8_t* rgba);
    // Decodes every row into the store as RGBA, then reads to the end of the
    // file. interrupted is asked once per row; when it answers
    // true, reading stops and answers false.
    bool ReadInto(RowStore& store, const std::function<bool()>& interrupted);
    // Decodes an interlaced image's passes straight into height rows of
    // width RGBA pixels, rowBytes apart (each pass fills in the one before):
    // no memory besides the picture's own. false when interrupted.
    bool ReadInterlaced(uint8_t* rgba, size_t rowBytes, const std::function<bool()>& interrupted);

    // Bytes of image data (IDAT) read from the file so far.
    int64_t ImageDataBytesRead() const { return imageDataRead_; }

private:
    void ReadRow(uint8_t* row);
    // The read before the image's last row: from here on, the image data
    // still to come is what that row and the end of the stream can take.
    void StartLastRow();
    static void ReadData(png_structp png, png_bytep data, size_t count);
    void Classify(const uint8_t* bytes, size_t count);

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string path_;
    PngForm form_;
    bool sixteenBit_ = false;
    bool interlaced_ = false;
    int32_t rowsRead_ = 0;
    std::vector<uint8_t> wide_; // one 16-bit row

    // The chunks libpng reads, followed as it reads them.
    FILE* file_ = nullptr;
    uint8_t header_[8] = {};
    size_t headerFilled_ = 0;
    int64_t chunkLeft_ = 0; // of the current chunk's data and CRC
    bool inImageData_ = false;
    int64_t signatureLeft_ = 8;
    int64_t imageDataRead_ = 0;
    int64_t imageDataLimit_ = -1; // -1: none yet
};

// The record a PNG file carries in a tEXt chunk, wherever it stands, found
// by walking its chunks without decoding the image: the first whose CRC
// holds and whose text is a record; else why the one there cannot be used
// (empty when there is none). Reads no more of another chunk than its
// keyword, so the cost follows the number of chunks, not their size.
struct RecordChunk {
    std::optional<RecordBytes> record;
    std::string damage;
};
RecordChunk ScanRecordChunk(const std::string& path);

// True when the first bytes of a file are the PNG signature.
bool LooksLikePng(const uint8_t* bytes, size_t count);

} // namespace imageio
