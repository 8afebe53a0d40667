// The parasites that carry what of a clip GIMP's image model has no place
// for. All are persistent, so that they survive an XCF.
#pragma once

namespace gimp_cadrelune {

// On the image: the clip's "CDLs" record, the copy of the trailer that read
// start leaves with the document and that a save takes back.
constexpr const char* kClipRecordParasite = "cadrelune-CDLs";

// On the image: marks an image opened as frames (one layer per frame); its
// text says so for a person who looks at the image's parasites.
constexpr const char* kFramesParasite = "cadrelune-frames";

// On each layer of a frames image: the frame's separator rows, exactly as
// they stand in the file (rows of frameWidth pixels of four bytes).
constexpr const char* kSeparatorParasite = "cadrelune-separator-rows";

} // namespace gimp_cadrelune
