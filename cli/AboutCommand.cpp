#include <cstdio>
#include <memory>

#include "cli/CommandOptions.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "protocol/Selectors.h"
#include "hostlib/ResultText.h"

namespace cli {

int RunAbout(const SessionOptions& options)
{
    HostSession session(options, "about");
    hostlib::Host& host = session.Host();
    const int16_t result = host.Call(cadrelune::selectorAbout);
    if (host.Dialogs().empty()) {
        std::printf("about: no about box shown (the support library gave no dialog template)\n");
    }
    // Where the template lay and which window owned it are the host's
    // business; --trace shows the calls.
    if (!host.Dialogs().empty()) {
        std::printf("about: the plug-in showed its about box\n");
    }
    session.CheckContract();
    if (result != 0) {
        throw Failure(kExitPluginError, "about: " + hostlib::ResultName(result));
    }
    return kExitOk;
}

Command AddAboutCommand(CLI::App& app)
{
    auto session = std::make_shared<SessionOptions>();
    CLI::App* command = AddCommand(app, "about", "Show the plug-in's about box");
    AddSessionOptions(*command, *session, false);
    return {command, [session] { return RunAbout(*session); }};
}

} // namespace cli
