#include "AboutBox.h"

#include <cstdint>

#include "AboutDialog.h"
#include "GimpCalls.h"
#include "PluginHost.h"
#include "RenderedText.h"
#include "protocol/Selectors.h"
#include "platform/DialogTemplate.h"

namespace gimp_cadrelune {

namespace {

constexpr const char* kDialogCall = "DialogBoxIndirectParamA";
constexpr int64_t kOkPressed = 1;

// The dialog runs inside the plug-in's call, as a modal dialog does; the
// stand-in's own rendering is left out, and the call answers that OK was
// pressed.
void ShowDialogsAsGtk(hostlib::Host& host, bool* shown)
{
    host.options.onCall = [shown](const hostlib::CallRecord& call) {
        if (call.name != kDialogCall || call.args.size() < 2) {
            return;
        }
        const void* address = reinterpret_cast<const void*>(static_cast<uintptr_t>(call.args[1]));
        const std::vector<uint8_t>* bytes = platform::MadeDialogTemplate(address);
        platform::DialogTemplateContents contents;
        if (bytes != nullptr && platform::ReadDialogTemplate(bytes->data(), bytes->size(), &contents)) {
            RunAboutDialog(contents);
            *shown = true;
        }
    };
    host.FailFrom(kDialogCall, 1, kOkPressed);
}

} // namespace

bool ShowAboutBox(bool interactive, std::string* error)
{
    PluginHost plugin;
    if (!plugin.Load(error)) {
        return false;
    }
    if (interactive) {
        gimp::StartInterface();
        bool shown = false;
        ShowDialogsAsGtk(plugin.Host(), &shown);
        plugin.Host().Call(cadrelune::selectorAbout);
        if (!shown) {
            gimp::Message("Cadrelune: the plug-in showed no about box.");
        }
        return true;
    }
    RenderedText rendered;
    plugin.Host().Call(cadrelune::selectorAbout);
    const std::string text = rendered.Take();
    gimp::Message(text.empty() ? "Cadrelune: the plug-in showed no about box." : text);
    return true;
}

} // namespace gimp_cadrelune
