// The clip file as it lies on disk, read and written by the program itself
// (without the plug-in): the big-endian trailer at the end, the frame blocks
// before it, and the grid a reader lays the frames out in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/TrailerRecord.h"

namespace cli {

using cadrelune::TrailerRecord;

// The trailer's 36 bytes in file form (big-endian) and back. Decoding gives
// the fields as stored; the signature is not tested.
TrailerRecord DecodeFileTrailer(const uint8_t (&bytes)[cadrelune::kTrailerBytes]);
void EncodeFileTrailer(const TrailerRecord& record, uint8_t (&bytes)[cadrelune::kTrailerBytes]);

bool HasTrailerSignature(const TrailerRecord& record);

// The grid a reader derives from frameCount and the block height, and the
// document it makes.
struct GridLayout {
    int32_t blockHeight = 0; // frameHeight + separatorRows
    int32_t capacity = 0;    // whole blocks in a column of at most 30000 rows
    int32_t gridRows = 0;
    int32_t gridColumns = 0;
    int64_t documentColumns = 0;
    int64_t documentRows = 0;
    int64_t blockBytes = 0;        // one frame block
    int64_t impliedFileBytes = 0;  // frame blocks and a tail of 64 x frameWidth
    int64_t minimumFileBytes = 0;  // frame blocks and the trailer alone
};

// Why a trailer lies outside the clips the layout defines, or nothing.
std::optional<std::string> LayoutProblem(const TrailerRecord& record);

// The trailer of the open file fd, of fileBytes bytes (set from the file);
// nothing when the file is shorter than a trailer or cannot be read.
std::optional<TrailerRecord> ReadFileTrailer(int fd, int64_t* fileBytes);

// Why a reader would refuse the clip at path, looking only at its size and
// its last 36 bytes; empty when neither explains it.
std::string TrailerDiagnosis(const std::string& path);

// The grid of a record for which LayoutProblem found nothing.
GridLayout DeriveLayout(const TrailerRecord& record);

} // namespace cli
