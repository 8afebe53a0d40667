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
private:
    void ReadRow(uint8_t* row);

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string path_;
    PngForm form_;
    bool sixteenBit_ = false;
    bool interlaced_ = false;
    int32_t rowsRead_ = 0;
    std::vector<uint8_t> wide_; // one 16-bit row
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
