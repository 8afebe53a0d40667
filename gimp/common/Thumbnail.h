// The Open dialog's preview: the clip's first frame, scaled down as the
// plug-in delivers it, after which the host answers testCancel so that the
// plug-in reads no further frame. GIMP is told the size and type of the image
// a full open would give.
#pragma once

#include <cstdint>

#include <glib.h>

#include "GimpCalls.h"

namespace gimp_cadrelune {

struct Thumbnail {
    gimp::ImageId image = gimp::kNoId; // at most `size` pixels on its longer side
    int32_t fullColumns = 0;  // of the image a full open makes
    int32_t fullRows = 0;
    int32_t layers = 0;
};

// asFrames: the preview of the frames open (a frame's size, a layer per
// frame) rather than of the grid. False with *error set on failure.
bool LoadThumbnail(const char* filename, int32_t size, bool asFrames, Thumbnail* thumbnail, GError** error);

} // namespace gimp_cadrelune
