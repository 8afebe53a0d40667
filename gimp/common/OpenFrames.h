// Opening a clip in GIMP as an animation: one RGBA 8-bit layer per frame,
// bottom layer first, through the same read selectors as the grid.
#pragma once

#include <glib.h>

#include "GimpCalls.h"

namespace gimp_cadrelune {

// Answers the new image, or kNoId with *error set.
gimp::ImageId OpenFrames(const char* filename, GError** error);

} // namespace gimp_cadrelune
