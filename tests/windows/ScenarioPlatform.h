// What the shared host scenarios need from the platform they run on: the
// loaded plug-in, the host's file handles and the windows the plug-in showed.
// The Linux test links the stand-in platform and Cadrelune.so; the Windows
// test host links PLUGIN.dll and loads Cadrelune.dll under a real loader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/Host.h"

namespace scenarios {

// A window the plug-in showed: the about box or the notice.
struct ShownWindow {
    void* owner = nullptr;
    std::string caption;            // UTF-8; empty where the platform draws no window
    std::vector<std::string> texts; // the window's static texts, UTF-8, in creation order
};

class ScenarioPlatform {
public:
    virtual ~ScenarioPlatform() = default;

    virtual hostlib::EntryPointFunction EntryPoint() = 0;
    // The module handle the loader gave for the plug-in.
    virtual void* LoadedModule() = 0;
    // Whether windows are drawn for real, so that captions and texts can be read back.
    virtual bool DrawsWindows() const = 0;

    // Gives the host an owner window and starts a fresh record of shown windows.
    virtual void PrepareHost(hostlib::Host& host) = 0;
    // Every window the plug-in showed since PrepareHost, closed again.
    virtual std::vector<ShownWindow> ShownWindows(const hostlib::Host& host) = 0;

    // A file handle for fileRef, as the host's file calls and _lread/_lwrite take it.
    virtual int32_t OpenForReading(const std::string& path) = 0;
    virtual int32_t CreateForWriting(const std::string& path) = 0;
    virtual void Close(int32_t fileRef) = 0;
};

// The platform of this executable.
ScenarioPlatform& Platform();

} // namespace scenarios
