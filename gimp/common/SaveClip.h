// Saving an image as a clip: selectors 5 to 16 on one drawable, with the clip
// record taken from the image's parasite. File > Export saves what the user
// sees (the visible layers merged into a copy); a script's call saves the
// drawable it names.
#pragma once

#include <string>

#include <libgimp/gimp.h>

#include "hostlib/Document.h"

namespace gimp_cadrelune {

// Answers GIMP_PDB_SUCCESS, or another status with *error set when the
// plug-in refused or failed; the target is then untouched.
GimpPDBStatusType SaveClip(GimpRunMode runMode, gint32 image, gint32 drawable, const char* filename,
                           GError** error);

// The save itself, for any document that stands for the image's clip: the
// record from the image's parasite, the save check, then the write under a
// temporary name that is renamed onto the target only when complete.
// hasAlpha: whether the image still has the alpha channel that holds the
// clip's fourth channel (a refusal says how to add it back).
bool SaveDocument(gint32 image, hostlib::Document& document, bool hasAlpha, const char* filename,
                  GError** error);

// The error message of a save that this host refuses before the plug-in runs.
void SetSaveError(GError** error, const char* filename, const std::string& why);

} // namespace gimp_cadrelune
