#include "AboutBox.h"

#include <libgimp/gimp.h>

#include "PluginHost.h"
#include "RenderedText.h"
#include "host/Selectors.h"

namespace gimp_cadrelune {

bool ShowAboutBox(std::string* error)
{
    PluginHost plugin;
    if (!plugin.Load(error)) {
        return false;
    }
    RenderedText rendered;
    plugin.Host().Call(cadrelune::selectorAbout);
    const std::string text = rendered.Take();
    gimp_message(text.empty() ? "Cadrelune: the plug-in showed no about box." : text.c_str());
    return true;
}

} // namespace gimp_cadrelune
