#include "AboutBox.h"

#include <libgimp/gimp.h>

#include "PluginHost.h"
#include "host/Selectors.h"

namespace gimp_cadrelune {

bool ShowAboutBox(std::string* error)
{
    PluginHost plugin;
    if (!plugin.Load(error)) {
        return false;
    }
    hostlib::Host& host = plugin.Host();
    host.Call(cadrelune::selectorAbout);
    if (host.Dialogs().empty()) {
        gimp_message("Cadrelune: the plug-in showed no about box.");
        return true;
    }
    gimp_message("Cadrelune");
    return true;
}

} // namespace gimp_cadrelune
