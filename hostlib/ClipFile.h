// The clip file as the hosts themselves find it on disk (without the plug-in),
// shared by the program and the GIMP plug-in: its trailer read from the file,
// the format's rules put as the hosts' messages, and what a file's size says
// about the frame blocks its trailer announces. The rules themselves, the
// trailer's bytes and the grid are the format library's (format/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/ClipFile.h"
#include "format/Grid.h"
#include "format/TrailerRecord.h"

namespace hostlib {

using cadrelune::TrailerRecord;

bool HasTrailerSignature(const TrailerRecord& record);

// The grid a reader derives, and the file sizes its frame blocks imply.
struct GridLayout : cadrelune::GridShape {
    int64_t writtenTailBytes = 0; // 64 x frameWidth
    int64_t impliedFileBytes = 0; // frame blocks and the tail as written
    int64_t minimumFileBytes = 0; // frame blocks and the trailer alone
};

// For a record with the signature: why its frame sizes or frame count lie
// outside the clips the layout defines, or nothing.
std::optional<std::string> LayoutProblem(const TrailerRecord& record);

using cadrelune::ReadFileTrailer;

// The grid of a record for which LayoutProblem found nothing.
GridLayout DeriveLayout(const TrailerRecord& record);

// For a record within the layout: why its document or its frame blocks are
// larger than a host can hold or a file can address (a document wider than
// 32767 columns, frame blocks beyond 2 GiB), or nothing.
std::optional<std::string> ExtentProblem(const TrailerRecord& record);

// Why a reader would refuse the clip open at fd, looking only at its size and
// its last 36 bytes (a signature other than "Trov", a trailer outside the
// layout, a file too short for the frame blocks its trailer announces), as
// the cause a message gives (the format library's check of a clip file);
// empty when none applies. Costs two system calls, whatever the trailer says,
// so both hosts ask it before the plug-in sizes anything from the trailer.
std::string ClipFileProblem(int fd);
// The same for a reader that reads the trailer and the first frames only (a
// preview, the GIMP plug-in's info): everything but the frame data's size.
std::string TrailerProblem(int fd);
// The same for the clip at path; empty also when it cannot be opened.
std::string TrailerDiagnosis(const std::string& path);

// Why a save must not write a clip with this kept record (native byte order,
// as a "CDLs" resource holds it): every rule a reader applies to a trailer,
// the save's frame limit, and grid fields other than those the reader derives
// (a reader could not have left them); empty when the record is sound.
std::string SaveRecordProblem(const TrailerRecord& record);

} // namespace hostlib
