/*
 * Loads a plug-in library at run time and looks up its entry point, with one implementation for
 * Windows and one for systems with dlopen. Load must succeed before the entry point is used, and
 * the PluginModule has to outlive every call into the library, since its destructor unloads the
 * code. A separate function finds the directory of the running executable.
 */
#include "hostlib/PluginModule.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <climits>
#include <unistd.h>
#endif

namespace hostlib {

#if defined(_WIN32)

// The Windows loader: the module handle is what LoadLibrary answers, which is
// also the address at which the module was mapped.
PluginModule::~PluginModule()
{
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
    }
}

bool PluginModule::Load(const std::string& path)
{
    std::string windowsPath = path;
    for (char& c : windowsPath) {
        if (c == '/') {
            c = '\\';
        }
    }
    handle_ = LoadLibraryA(windowsPath.c_str());
    if (handle_ == nullptr) {
        error_ = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    base_ = handle_;
    entryPoint_ = reinterpret_cast<EntryPointFunction>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), "ENTRYPOINT1")));
    // The handle stays set on this failure, so the destructor still unloads the library.
    if (entryPoint_ == nullptr) {
        error_ = path + " does not export ENTRYPOINT1";
        return false;
    }
    return true;
}

void* PluginModule::Symbol(const char* name) const
{
    return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

std::string ExecutableDirectory()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A result equal to the buffer size means the path was cut off, so it is treated like a
    // failure and the current directory is answered.
    if (n == 0 || n >= sizeof path) {
        return ".\\";
    }
    std::string p(path, n);
    // Keeps the last separator: C:\tools\host.exe gives C:\tools\.
    return p.substr(0, p.find_last_of("\\/") + 1);
}

#else

PluginModule::~PluginModule()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

bool PluginModule::Load(const std::string& path)
{
    // RTLD_NOW resolves every undefined function at once, so a missing import fails here and not
    // in the middle of a later call. RTLD_LOCAL keeps the plug-in's symbols out of the lookups of
    // libraries loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror may answer null, and a std::string must not be built from null, hence the
        // fallback text.
        const char* why = dlerror();
        error_ = why ? why : "cannot load " + path;
        return false;
    }
    entryPoint_ = reinterpret_cast<EntryPointFunction>(dlsym(handle_, "ENTRYPOINT1"));
    if (entryPoint_ == nullptr) {
        error_ = path + " does not export ENTRYPOINT1";
        return false;
    }
    Dl_info info{};
    // The base is found from an address inside the module. If the lookup fails, Base() stays null
    // but Load still succeeds.
    if (dladdr(reinterpret_cast<void*>(entryPoint_), &info) != 0) {
        base_ = info.dli_fbase;
    }
    return true;
}

void* PluginModule::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

std::string ExecutableDirectory()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return "./";
    }
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/') + 1);
}

#endif

} // namespace hostlib
