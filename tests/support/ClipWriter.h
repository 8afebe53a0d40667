// Writes clip files straight from the file layout, byte by byte: the tests'
// oracle, independent of the plug-in's format code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ClipShape {
    int32_t frameCount = 1;
    int16_t frameWidth = 1;
    int16_t frameHeight = 1;
    int16_t separatorRows = 0;
    uint32_t reservedLong = 0x01020304;
    uint16_t reservedShort = 0xA1B2;
    // What the file stores in the grid fields; the reader replaces them.
    int16_t storedColumnGap = 10;
    int16_t storedGridRows = 0;
    int16_t storedGridColumns = 0;
    uint8_t spareBytes[10] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 0x78, 0x69};
    char signature[4] = {'T', 'r', 'o', 'v'};
};

// A clip of frameCount blocks of frameHeight + separatorRows rows of
// frameWidth pixels; every other field keeps its default.
ClipShape Clip(int32_t frameCount, int16_t frameWidth, int16_t frameHeight, int16_t separatorRows);

// The byte of channel c of pixel (column x, row y) of frame k's block; every
// frame, row and channel differs so that a misplaced byte shows.
uint8_t FramePixelByte(int32_t frame, int32_t row, int32_t column, int32_t channel);

// Channel c of pixel (x, y) of the document that opening the clip into
// gridColumns grid columns gives: the frame block's byte inside a cell, 0xBF
// in the 10-pixel gap band after it, 0 in a cell past the last frame.
uint8_t GridPixelByte(const ClipShape& shape, int32_t gridColumns, int32_t x, int32_t y, int32_t channel);

int64_t BlockBytes(const ClipShape& shape);
std::vector<uint8_t> FrameBlock(const ClipShape& shape, int32_t frame);
// The 36 bytes of the trailer in file form (big-endian).
std::vector<uint8_t> TrailerFileBytes(const ClipShape& shape);
// The same record in memory form on a little-endian machine, as reading
// keeps it: the trailer's fields with columnGap 10 and the grid given.
std::vector<uint8_t> KeptRecordBytes(const ClipShape& shape, int32_t gridRows, int32_t gridColumns);

// The whole file: frame blocks, a tail of tailBytes (-1: the layout's
// 64 x frameWidth) ending with the trailer.
std::vector<uint8_t> ClipBytes(const ClipShape& shape, int64_t tailBytes = -1);
void WriteClip(const std::string& path, const ClipShape& shape, int64_t tailBytes = -1);
// For clips too large to hold: frame blocks are left as holes (zero bytes) in
// a sparse file, except the frames listed, which are written.
void WriteSparseClip(const std::string& path, const ClipShape& shape, const std::vector<int32_t>& framesWritten);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// The names in a directory, sorted; none when it cannot be read.
std::vector<std::string> DirectoryEntries(const std::string& directory);

// A file name in a fresh temporary directory of this test process.
std::string TempPath(const std::string& name);

} // namespace testing_support
