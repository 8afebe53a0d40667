// What the tests know about the files the program reads and writes, taken
// from the formats themselves: the clip a save must write, and PAM images
// parsed and built by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/ClipWriter.h"

namespace cli_tests {

// The clip a save writes for a document opened from a clip of this shape: the
// same frame blocks and trailer fields, a tail of 64 x frameWidth bytes, and
// in the trailer columnGap 10 and the grid a reader derives (given here).
std::vector<uint8_t> SavedClipBytes(testing_support::ClipShape shape, int16_t gridRows, int16_t gridColumns);

// The grid a reader lays frames out in: a column holds as many whole blocks
// as fit in 30000 rows; more frames spread over as few columns as hold them,
// and the rows shrink to match.
struct Grid {
    int32_t rows;
    int32_t columns;
};
Grid ReaderGrid(int32_t frames, int32_t blockRows);

struct Pam {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    std::vector<std::string> comments; // header comment lines, without the '#'
    std::vector<uint8_t> pixels;       // rows of width x depth bytes

    const uint8_t* Pixel(int32_t x, int32_t y) const
    {
        return &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * depth];
    }
};

Pam ReadPam(const std::string& path);
void WritePam(const std::string& path, const Pam& pam);

// The kept record of a clip of this shape opened into this grid, as an image
// carries it: 72 hexadecimal digits of its memory form.
std::string RecordText(const testing_support::ClipShape& shape, int32_t gridRows, int32_t gridColumns);

// One PNG chunk: its length, type, data and the CRC of type and data.
std::vector<uint8_t> PngChunk(const std::string& type, const std::vector<uint8_t>& data);
// A PNG signature and header chunk for an 8-bit RGBA image, then the chunks given.
std::vector<uint8_t> PngFile(uint32_t width, uint32_t height, bool interlaced,
                             const std::vector<std::vector<uint8_t>>& chunks);
std::vector<uint8_t> Bytes(const std::string& text);

} // namespace cli_tests
