// Saving a drawable as a clip: selectors 5 to 16 on the drawable as it is,
// with the clip record taken from the image's parasite.
#pragma once

#include <libgimp/gimp.h>

namespace gimp_cadrelune {

// Answers false with *error set when the plug-in refused or failed; the target
// is then untouched.
bool SaveClip(gint32 image, gint32 drawable, const char* filename, GError** error);

} // namespace gimp_cadrelune
