// Saving an image as a clip: selectors 5 to 16 on one drawable, with the clip
// record taken from the image's parasite. Each GIMP version's export hands
// over the drawable to save: File > Export what the user sees (the visible
// layers merged into a copy), a script's call the drawable it names.
#pragma once

#include <string>
#include <vector>

#include <glib.h>

#include "GimpCalls.h"
#include "hostlib/Document.h"

namespace gimp_cadrelune {

// Saves drawable as the clip of image (whose parasite holds the record).
// Answers false with *error set when the plug-in refused or failed; the
// target is then untouched.
bool SaveDrawable(gimp::ImageId image, gimp::ItemId drawable, const char* filename, GError** error);

// The save itself, for any document that stands for the image's clip: the
// record from the image's parasite, the save check, then the write under a
// temporary name that is renamed onto the target only when complete.
// hasAlpha: whether the image still has the alpha channel that holds the
// clip's fourth channel (a refusal says how to add it back).
// record, when given, stands for the parasite's (a frames image whose layers
// are now another number of frames).
bool SaveDocument(gimp::ImageId image, hostlib::Document& document, bool hasAlpha, const char* filename,
                  GError** error, const std::vector<uint8_t>* record = nullptr);

// The error message of a save that this host refuses before the plug-in runs.
void SetSaveError(GError** error, const char* filename, const std::string& why);

} // namespace gimp_cadrelune
