#include "hostlib/PluginModule.h"

#include <dlfcn.h>
#include <climits>
#include <unistd.h>

namespace hostlib {

PluginModule::~PluginModule()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

bool PluginModule::Load(const std::string& path)
{
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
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
    if (dladdr(reinterpret_cast<void*>(entryPoint_), &info) != 0) {
        base_ = info.dli_fbase;
    }
    return true;
}

void* PluginModule::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

std::string ExecutableDirectory()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return "./";
    }
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/') + 1);
}

} // namespace hostlib
