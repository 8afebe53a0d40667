// GIMP 2.10's save procedure: File > Export hands over what the user sees,
// the visible layers merged into a copy by gimp_export_image; a script's
// call saves the drawable it names.
#pragma once

#include <libgimp/gimp.h>

namespace gimp_cadrelune {

// Answers GIMP_PDB_SUCCESS, or another status with *error set when the
// plug-in refused or failed; the target is then untouched.
GimpPDBStatusType ExportClip(GimpRunMode runMode, gint32 image, gint32 drawable, const char* filename,
                             GError** error);

} // namespace gimp_cadrelune
