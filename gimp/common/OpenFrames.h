// Opening a clip in GIMP as an animation: one RGBA 8-bit layer per frame,
// bottom layer first, through the same read selectors as the grid.
#pragma once

#include <libgimp/gimp.h>

namespace gimp_cadrelune {

// Answers the new image, or -1 with *error set.
gint32 OpenFrames(const char* filename, GError** error);

} // namespace gimp_cadrelune
