// Opening a clip in GIMP: selectors 1 to 4 into a new image of one RGBA 8-bit
// layer.
#pragma once

#include <libgimp/gimp.h>

namespace gimp_cadrelune {

// Answers the new image, or -1 with *error set.
gint32 OpenClip(const char* filename, GError** error);

} // namespace gimp_cadrelune
