// The plug-in's about box: selector 0, its texts shown as a GIMP message.
#pragma once

#include <string>

namespace gimp_cadrelune {

// Runs the about selector; answers false with *error set when the plug-in
// cannot be loaded.
bool ShowAboutBox(std::string* error);

} // namespace gimp_cadrelune
