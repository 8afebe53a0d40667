// The image parasite that carries the clip's "CDLs" record: the copy of the
// trailer that read start leaves with the document and that a save takes
// back. Persistent, so that it survives an XCF.
#pragma once

namespace gimp_cadrelune {

constexpr const char* kClipRecordParasite = "cadrelune-CDLs";

} // namespace gimp_cadrelune
