// Opening a clip in GIMP: selectors 1 to 4 into a new image of one RGBA 8-bit
// layer.
#pragma once

#include <string>

#include <glib.h>

#include "GimpCalls.h"
#include "PluginHost.h"
#include "util/UniqueFd.h"

namespace gimp_cadrelune {

// Sets *error to say why the open of filename as what ("a Cadrelune clip",
// "Cadrelune frames") failed.
void SetOpenError(GError** error, const char* filename, const char* what, const std::string& why);

// Loads the plug-in into plugin and opens the clip whole, as every open
// starts. Answers the open file, or none (-1) with *error set as
// SetOpenError sets it.
util::UniqueFd LoadAndOpenWholeClip(PluginHost& plugin, const char* filename, const char* what, GError** error);

// Runs the plug-in's open of fd into document, GIMP's progress bar showing
// how far it has come, and closes the file once the plug-in is done with it.
// Answers the open's result.
int16_t OpenInto(PluginHost& plugin, util::UniqueFd fd, hostlib::Document& document, Progress& progress);

// Hands over an image that the plug-in opened, with what every opened image
// keeps of the host (the document's resolution and the clip's record), its
// undo on again and the progress bar full.
gimp::ImageId HandOver(hostlib::Host& host, gimp::ImageId image, Progress& progress);

// Answers the new image, or kNoId with *error set.
gimp::ImageId OpenClip(const char* filename, GError** error);

} // namespace gimp_cadrelune
