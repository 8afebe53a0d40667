// One run of the in-process host around the loaded plug-in, set up as the
// command line asks: trace, buffer cap, progress bar, Ctrl-C as cancel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/Progress.h"
#include "imageio/RecordText.h"
#include "cli/ResultMessages.h"
#include "hostlib/Host.h"
#include "hostlib/PluginModule.h"

namespace cli {

// The environment variable that names the plug-in when --plugin does not.
inline constexpr const char* kPluginVariable = "CADRELUNE_PLUGIN";

// The plug-in to load: the one named, else the environment's, else the first
// that exists of Cadrelune.so beside the program and the installed one
// relative to it. Throws Failure naming both ways to name it.
std::string FindPlugin(const std::string& named);

struct SessionOptions {
    std::string pluginPath; // empty: the environment's, or found from the program's place
    bool trace = false;
    int64_t maxBuffer = -1; // -1: no cap
};

class HostSession {
public:
    HostSession(const SessionOptions& options, const std::string& progressLabel);

    hostlib::Host& Host() { return *host_; }
    ProgressBar& Progress() { return progress_; }

    // What a result message needs to know, after an operation failed.
    ResultContext Context(const std::string& file, int16_t selector) const;
    // Throws when the plug-in broke the host contract during the run.
    void CheckContract() const;

    int64_t MaxBuffer() const { return options_.maxBuffer; }

private:
    void Trace(const hostlib::CallRecord& call) const;

    SessionOptions options_;
    hostlib::PluginModule module_;
    std::unique_ptr<hostlib::Host> host_;
    ProgressBar progress_;
    int64_t lastAllocation_ = 0;
    int64_t lastDone_ = -1;
};

// The record the plug-in left with the document (the latest "CDLs"
// resource), or zero bytes when there is none.
imageio::RecordBytes DocumentRecord(hostlib::Host& host);

} // namespace cli
