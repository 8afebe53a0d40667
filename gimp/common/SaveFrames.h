// Saving an image opened as frames: its layers, bottom layer first, are the
// clip's frames, and each layer's separator parasite holds that frame's
// separator rows. The plug-in's write selectors ask for the grid cell by cell
// and the host composes each chunk from the layer and its separator rows.
#pragma once

#include <glib.h>

#include "GimpCalls.h"

namespace gimp_cadrelune {

// An image that a frames open made (or its XCF), by its marker parasite.
bool IsFramesImage(gimp::ImageId image);

// Answers false with *error set, naming the layer and what differs, when the
// layers are no longer the clip's frames, or when the plug-in refused or
// failed; the target is then untouched.
bool SaveFrames(gimp::ImageId image, const char* filename, GError** error);

} // namespace gimp_cadrelune
