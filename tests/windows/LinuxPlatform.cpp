// The shared scenarios on Linux: Cadrelune.so loaded by path, the stand-in
// support library and Windows calls from this executable, POSIX file
// descriptors as fileRef, and the stand-in user interface, which records what
// it would show without drawing it.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "hostlib/PluginModule.h"
#include "windows/ScenarioPlatform.h"

namespace scenarios {

namespace {

class LinuxPlatform : public ScenarioPlatform {
public:
    LinuxPlatform()
    {
        if (!module_.Load(CADRELUNE_MODULE_PATH)) {
            std::fprintf(stderr, "%s\n", module_.Error().c_str());
            std::abort();
        }
    }

    hostlib::EntryPointFunction EntryPoint() override { return module_.EntryPoint(); }
    void* LoadedModule() override { return module_.Base(); }
    bool DrawsWindows() const override { return false; }

    void PrepareHost(hostlib::Host& /*host*/) override {}

    std::vector<ShownWindow> ShownWindows(const hostlib::Host& host) override
    {
        std::vector<ShownWindow> shown;
        for (const hostlib::DialogRecord& d : host.Dialogs()) {
            shown.push_back({d.owner, "", {}});
        }
        for (const hostlib::MessageBoxRecord& m : host.MessageBoxes()) {
            shown.push_back({m.owner, m.caption, {m.text}});
        }
        return shown;
    }

    int32_t OpenForReading(const std::string& path) override { return open(path.c_str(), O_RDONLY); }
    int32_t CreateForWriting(const std::string& path) override
    {
        return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    }
    void Close(int32_t fileRef) override { close(fileRef); }

private:
    hostlib::PluginModule module_;
};

} // namespace

ScenarioPlatform& Platform()
{
    static LinuxPlatform platform;
    return platform;
}

} // namespace scenarios
