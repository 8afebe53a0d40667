// Loads Cadrelune.so as a host does: by path, resolving its imports from this
// process, and finds ENTRYPOINT1. The process must carry the platform
// stand-ins with their symbols exported (link cadrelune_platform into an
// executable with ENABLE_EXPORTS). On Windows it loads Cadrelune.dll with
// LoadLibrary, and the loader resolves its imports from PLUGIN.dll.
#pragma once

#include <string>

#include "hostlib/Host.h"

namespace hostlib {

class PluginModule {
public:
    PluginModule() = default;
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Answers false, with Error() saying why, when the module cannot be loaded
    // or does not export ENTRYPOINT1.
    bool Load(const std::string& path);
    EntryPointFunction EntryPoint() const { return entryPoint_; }
    void* Symbol(const char* name) const;
    const std::string& Error() const { return error_; }
    // The address at which the loader mapped the module: the plug-in's module
    // handle on Linux.
    void* Base() const { return base_; }

private:
    void* handle_ = nullptr;
    void* base_ = nullptr;
    EntryPointFunction entryPoint_ = nullptr;
    std::string error_;
};

// The directory of the running executable, with a trailing slash.
std::string ExecutableDirectory();

} // namespace hostlib
