// Saving an image as a clip: selectors 5 to 16 on one drawable, with the clip
// record taken from the image's parasite. File > Export saves what the user
// sees (the visible layers merged into a copy); a script's call saves the
// drawable it names.
#pragma once

#include <libgimp/gimp.h>

namespace gimp_cadrelune {

// Answers GIMP_PDB_SUCCESS, or another status with *error set when the
// plug-in refused or failed; the target is then untouched.
GimpPDBStatusType SaveClip(GimpRunMode runMode, gint32 image, gint32 drawable, const char* filename,
                           GError** error);

} // namespace gimp_cadrelune
