// The clip's record as this host sees it: taken from the image's parasite,
// from the plug-in's kept record after read start, or from a file by running
// the plug-in's read start alone. The frame grid it describes is the one read
// start derived; this host never derives one itself.
#pragma once

#include <cstdint>
#include <string>

#include "GimpCalls.h"

#include "format/GridCells.h"
#include "format/TrailerRecord.h"
#include "hostlib/Host.h"

namespace gimp_cadrelune {

using cadrelune::TrailerRecord;

// Where the frames of a record lie in the grid document the plug-in opens and
// saves: the format library's grid cells.
using cadrelune::FrameGrid;

// Bytes of one frame block's separator rows.
inline int64_t SeparatorBytes(const FrameGrid& grid) { return int64_t{grid.separatorRows} * grid.frameWidth * 4; }

// The grid of a record as read start leaves it; false when its fields could
// not describe one (a record no read start made).
bool GridOf(const TrailerRecord& record, FrameGrid* grid);

// The plug-in's kept record, once read start has made it; false before.
bool KeptRecord(hostlib::Host& host, TrailerRecord* record);

// The image's record parasite; false when it has none or a shorter one.
bool ImageRecord(gimp::ImageId image, TrailerRecord* record);

// Attaches the "CDLs" resource that read start left as the image's record
// parasite.
void AttachClipRecord(hostlib::Host& host, gimp::ImageId image);

// What read start says of a clip without reading a frame.
struct ClipSummary {
    TrailerRecord record{};
    int32_t documentColumns = 0;
    int32_t documentRows = 0;
};

// Runs read start on the file alone; false with *error set when the plug-in
// refuses it.
bool SummariseClip(const char* filename, ClipSummary* summary, std::string* error);

} // namespace gimp_cadrelune
