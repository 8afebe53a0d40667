// Loads Cadrelune.so next to this program and drives one round of the
// selectors that need no file, printing what the plug-in answered and every
// host call it made.

#include <cstdio>
#include <string>

#include "host/FourCC.h"
#include "hostlib/Host.h"
#include "hostlib/PluginModule.h"

// Runs a fixed table of selectors through one Host, in order, and prints each result with the
// calls recorded for it. An argument replaces the default module path. The steps share the host's
// parameter block, so what one step leaves there is seen by the next. The exit status is 1 when
// the module does not load or the host has noted a violation, otherwise 0.
int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : hostlib::ExecutableDirectory() + "Cadrelune.so";
    hostlib::PluginModule module;
    if (!module.Load(path)) {
        std::fprintf(stderr, "cadrelune-demo: %s\n", module.Error().c_str());
        return 1;
    }
    std::printf("loaded %s, module handle %p\n", path.c_str(), module.Base());

    hostlib::Host host(module.EntryPoint());
    struct Step {
        int16_t selector;
        const char* what;
    };
    const Step steps[] = {
        {0, "about, before any state exists"},
        {1, "read prepare"},
        {18, "property query \"frot\""},
        {18, "property query \"xxxx\""},
        {7, "save-check continue (accepted, does nothing)"},
        {17, "unsupported"},
        {19, "accepted, does nothing"},
        {4, "read finish"},
        {100, "unsupported"},
    };
    bool firstQuery = true;
    for (const Step& step : steps) {
        if (step.selector == 18) {
            // The table's two steps with selector 18 are told apart by order alone: the first asks
            // for "frot", the second for "xxxx".
            host.Block().queryKey = cadrelune::FourCC(firstQuery ? "frot" : "xxxx");
            firstQuery = false;
        }
        // Without this the list printed below would also show the calls of earlier steps.
        host.ClearRecords();
        // Each step starts from the same marker, not from the result of the step before.
        host.ResultWord() = 0x7777;
        const int16_t result = host.Call(step.selector);
        std::printf("selector %3d  %-46s result %6d", step.selector, step.what, result);
        if (step.selector == 18) {
            std::printf("  queryAnswer %d", host.Block().queryAnswer);
        }
        std::printf("\n");
        for (const hostlib::CallRecord& call : host.Calls()) {
            if (call.name == "ENTRYPOINT1") {
                continue;
            }
            std::printf("    %s(", call.name.c_str());
            for (size_t i = 0; i < call.args.size(); ++i) {
                std::printf("%s%lld", i ? ", " : "", static_cast<long long>(call.args[i]));
            }
            std::printf(")\n");
        }
    }
    for (const std::string& v : host.Violations()) {
        std::printf("contract breach: %s\n", v.c_str());
    }
    return host.Violations().empty() ? 0 : 1;
}
