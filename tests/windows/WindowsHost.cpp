// The Windows test host: loads Cadrelune.dll with LoadLibrary as a 32-bit
// Windows host does, resolves its imports from the PLUGIN.dll beside this
// program, and runs the shared scenarios and the Windows-only tests on it.
//
//   cadrelune-wine-tests.exe --plugin=PATH\Cadrelune.dll --shots=DIRECTORY [gtest options]

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "hostlib/PluginModule.h"
#include "windows/ScenarioPlatform.h"
#include "windows/WindowWatcher.h"
#include "windows/WindowsHost.h"

namespace scenarios {

namespace {

// A process that outlives this is stuck, most likely behind a window nobody
// closes: it ends with a failure instead of waiting.
constexpr DWORD kWatchdogMilliseconds = 120000;

std::string gPluginPath;
std::string gShotDirectory;

// A host window for the plug-in's windows to belong to.
HWND MakeOwnerWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    windowClass.lpszClassName = L"CadreluneTestHost";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Cadrelune test host", WS_OVERLAPPEDWINDOW, 20, 20,
                                  760, 560, nullptr, nullptr, windowClass.hInstance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return window;
}

class WindowsPlatform : public ScenarioPlatform {
public:
    explicit WindowsPlatform(HWND owner) : owner_(owner), watcher_(gShotDirectory) {}

    bool Load(const std::string& path) { return module_.Load(path); }
    const std::string& Error() const { return module_.Error(); }

    hostlib::EntryPointFunction EntryPoint() override { return module_.EntryPoint(); }
    void* LoadedModule() override { return module_.Base(); }
    bool DrawsWindows() const override { return true; }

    void PrepareHost(hostlib::Host& host) override
    {
        host.options.ownerWindow = owner_;
        watcher_.Clear();
    }

    std::vector<ShownWindow> ShownWindows(const hostlib::Host& /*host*/) override
    {
        std::vector<ShownWindow> shown;
        for (const WatchedWindow& w : watcher_.Seen()) {
            shown.push_back({w.owner, w.caption, w.texts});
        }
        return shown;
    }

    int32_t OpenForReading(const std::string& path) override { return _lopen(path.c_str(), OF_READ); }
    int32_t CreateForWriting(const std::string& path) override { return _lcreat(path.c_str(), 0); }
    void Close(int32_t fileRef) override { _lclose(static_cast<HFILE>(fileRef)); }

    HWND Owner() const { return owner_; }
    WindowWatcher& Watcher() { return watcher_; }
    hostlib::PluginModule& Module() { return module_; }

private:
    HWND owner_;
    WindowWatcher watcher_;
    hostlib::PluginModule module_;
};

std::unique_ptr<WindowsPlatform> gPlatform;

DWORD WINAPI Watchdog(LPVOID)
{
    Sleep(kWatchdogMilliseconds);
    std::fprintf(stderr, "cadrelune-wine-tests: still running after %lu s; giving up\n",
                 static_cast<unsigned long>(kWatchdogMilliseconds / 1000));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return 0;
}

// Wine maps the Unix root to drive Z:.
std::string WindowsPath(const std::string& path)
{
    std::string out = path.size() > 0 && path[0] == '/' ? "Z:" + path : path;
    for (char& c : out) {
        if (c == '/') {
            c = '\\';
        }
    }
    return out;
}

} // namespace

ScenarioPlatform& Platform() { return *gPlatform; }

HWND OwnerWindow() { return gPlatform->Owner(); }
WindowWatcher& Watcher() { return gPlatform->Watcher(); }
hostlib::PluginModule& PluginModuleUnderTest() { return gPlatform->Module(); }
const std::string& ShotDirectory() { return gShotDirectory; }

} // namespace scenarios

int main(int argc, char** argv)
{
    using namespace scenarios;
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--plugin=", 9) == 0) {
            gPluginPath = WindowsPath(argv[i] + 9);
        } else if (std::strncmp(argv[i], "--shots=", 8) == 0) {
            gShotDirectory = WindowsPath(argv[i] + 8);
        }
    }
    if (gPluginPath.empty() || gShotDirectory.empty()) {
        std::fprintf(stderr, "usage: cadrelune-wine-tests --plugin=PATH --shots=DIRECTORY [gtest options]\n");
        return 2;
    }
    CreateDirectoryA(gShotDirectory.c_str(), nullptr);
    CloseHandle(CreateThread(nullptr, 0, &Watchdog, nullptr, 0, nullptr));

    gPlatform = std::make_unique<WindowsPlatform>(MakeOwnerWindow());
    if (!gPlatform->Load(gPluginPath)) {
        std::fprintf(stderr, "cadrelune-wine-tests: %s\n", gPlatform->Error().c_str());
        return 2;
    }
    // The runner checks for this line: a run that never got here failed,
    // whatever its exit code.
    std::printf("cadrelune-wine-tests: loaded %s at %p\n", gPluginPath.c_str(), gPlatform->LoadedModule());
    std::fflush(stdout);

    const int result = RUN_ALL_TESTS();
    gPlatform.reset();
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "cadrelune-wine-tests: no test matches the filter\n");
        return 2;
    }
    return result;
}
