// The stand-in support library renders the plug-in's dialogs and message
// boxes as text on the error stream, as a person would read them. This
// catches that text during a plug-in call, so that the host shows it in
// GIMP's own way instead.
#pragma once

#include <string>

namespace gimp_cadrelune {

class RenderedText {
public:
    RenderedText();  // starts catching
    ~RenderedText(); // stops, if Take was not called
    RenderedText(const RenderedText&) = delete;
    RenderedText& operator=(const RenderedText&) = delete;

    // Stops catching; answers what was rendered meanwhile.
    std::string Take();

private:
    int savedStderr_ = -1;
    int file_ = -1;
};

} // namespace gimp_cadrelune
