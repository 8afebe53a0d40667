// Opening a clip in GIMP: selectors 1 to 4 into a new image of one RGBA 8-bit
// layer.
#pragma once

#include <libgimp/gimp.h>

#include <string>

namespace gimp_cadrelune {

// Opens a clip for a whole read, grid or frames: the plug-in sizes its buffer
// from the trailer alone, so a file too short for what its trailer announces
// is refused here, before anything is made. Answers the file descriptor, or
// -1 with *why set.
int OpenWholeClip(const char* filename, std::string* why);

// Answers the new image, or -1 with *error set.
gint32 OpenClip(const char* filename, GError** error);

} // namespace gimp_cadrelune
