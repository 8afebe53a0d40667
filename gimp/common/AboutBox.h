// The plug-in's about box: selector 0. Interactively its dialog is shown as a
// GTK dialog; in batch mode its texts go to GIMP's messages, as the support
// library renders them.
#pragma once

#include <string>

namespace gimp_cadrelune {

// Runs the about selector; answers false with *error set when the plug-in
// cannot be loaded.
bool ShowAboutBox(bool interactive, std::string* error);

} // namespace gimp_cadrelune
