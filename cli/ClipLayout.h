// The clip file as it lies on disk, read and written by the hosts themselves
// (without the plug-in): the big-endian trailer at the end, the frame blocks
// before it, the grid a reader lays the frames out in, and the rules a clip
// and a kept record must meet before either host (the program and the GIMP
// plug-in, through the host library) hands them to the plug-in.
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

// The grid of a record for which LayoutProblem found nothing.
GridLayout DeriveLayout(const TrailerRecord& record);

// For a record within the layout: why its document or its frame blocks are
// larger than a host can hold or a file can address (a document wider than
// 32767 columns, frame blocks beyond 2 GiB), or nothing.
std::optional<std::string> ExtentProblem(const TrailerRecord& record);

// Why a reader would refuse the clip open at fd, looking only at its size and
// its last 36 bytes (a signature other than "Trov", a trailer outside the
// layout, a file too short for the frame blocks its trailer announces), as
// the cause a message gives; empty when none applies. Costs two system calls,
// whatever the trailer says, so both hosts ask it before the plug-in sizes
// anything from the trailer.
std::string ClipFileProblem(int fd);
// The same for the clip at path; empty also when it cannot be opened.
std::string TrailerDiagnosis(const std::string& path);

// The most frames a save can write: its frame counter is 16-bit.
constexpr int32_t kMostFramesSaved = 32767;

// Why a save must not write a clip with this kept record (native byte order,
// as a "CDLs" resource holds it): every rule a reader applies to a trailer,
// the save's frame limit, and grid fields other than those the reader derives
// (a reader could not have left them); empty when the record is sound.
std::string SaveRecordProblem(const TrailerRecord& record);

} // namespace cli
